#pragma once

#include <gtest/gtest.h>

#include "app/PharmacyAccess.h"
#include "platform/Clock.h"
#include "platform/LogFiles.h"
#include "replication/TransferEngine.h"
#include "tests/support/CentralDb.h"
#include "tests/support/PharmacyDb.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempExeDir.h"

namespace orvx::test {

// "INSERT INTO table VALUES (id, 'ред id')" for the ids first..last.
inline QStringList RowInserts(const QString& table, int first, int last) {
    QStringList sql;
    for (int id = first; id <= last; ++id) {
        sql << QStringLiteral("INSERT INTO %1 VALUES (%2, 'ред %2')").arg(table).arg(id);
    }
    return sql;
}

// A run of the engine on the real servers: the configuration, the error log and the
// central gateway of a window, without the window; the clock stands at 08.12.2026 10:00.
class TTransferFixture : public ::testing::Test {
protected:
    TTransferFixture() {
        platform::SetClockForTests([] { return QDateTime(QDate(2026, 12, 8), QTime(10, 0, 0)); });
        ClearClaims();
    }
    ~TTransferFixture() override { platform::SetClockForTests({}); }

    replication::TTransferOutcome Run(const replication::TPharmacyAddress& address,
                                      const db::TCentralSettings& settings = CentralSettings()) {
        db::TDMBase central(&settings);
        replication::TTransferEngine engine(central, FView, app::OptionsPharmacyOpener());
        return engine.Run(address);
    }

    static replication::TPharmacyAddress Local(int pharmId, const TPharmacyDb& db) {
        return {pharmId, QString(), db.Folder(), QString(), db.Folder()};
    }

    QString ErrorLog() const {
        return QString::fromUtf8(FDir.ReadFile("ocentral_repl_fixer_261208.log"));
    }

    TTempExeDir FDir;
    TTestOptions FOptions;
    platform::TErrorLogLock FErrorLog;
    TRecordingView FView;
};

}  // namespace orvx::test
