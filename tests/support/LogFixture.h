#pragma once

#include <gtest/gtest.h>

#include <QDateTime>

#include "platform/Clock.h"
#include "tests/support/TempExeDir.h"

namespace orvx::test {

// The logs of one test: a temporary executable folder and a clock the test sets (8 December
// 2026, 14:05:09).
class LogTest : public ::testing::Test {
protected:
    LogTest() {
        platform::SetClockForTests([this] { return FNow; });
    }
    ~LogTest() override { platform::SetClockForTests({}); }

    QByteArray ActivityLog(const QString& yymmdd) const {
        return FDir.ReadFile("Log/ocentral_repl_fixer_" + yymmdd + ".log");
    }

    TTempExeDir FDir;
    QDateTime FNow{QDate(2026, 12, 8), QTime(14, 5, 9)};
};

}  // namespace orvx::test
