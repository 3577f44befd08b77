#include "app/LogRetention.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/LogFiles.h"

namespace orvx::app {

TLogRetention::TLogRetention(int keepDays, QObject* parent) : QObject(parent), FKeepDays(keepDays) {
    if (FKeepDays <= 0) {
        return;
    }
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TLogRetention::DayCheck);
    DayCheck();
}

void TLogRetention::DayCheck() {
    const QDate today = platform::Now().date();
    if (today != FPurgedOn) {
        Purge(today);
    }
    Arm();
}

void TLogRetention::Purge(const QDate& today) {
    FPurgedOn = today;
    const QDate firstKept = today.addDays(-FKeepDays);
    const int deleted = platform::DeleteDailyLogsBefore(firstKept);
    if (deleted > 0) {
        platform::WriteActivityLog(
            QStringLiteral("Изтрити дневни логове отпреди %1 (LogKeepDays=%2): %3")
                .arg(platform::DateTimeText(firstKept.startOfDay()))
                .arg(FKeepDays)
                .arg(deleted));
    }
}

void TLogRetention::Arm() {
    // Just past midnight; never more than an hour, so that a clock set or a suspended
    // machine delays the purge by an hour at most.
    const QDateTime now = platform::Now();
    const qint64 toMidnight = now.msecsTo(now.date().addDays(1).startOfDay()) + 1000;
    FTimer.start(static_cast<int>(std::clamp<qint64>(toMidnight, 1000, 3600 * 1000)));
}

}  // namespace orvx::app
