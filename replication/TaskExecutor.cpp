#include "replication/TaskExecutor.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include "db/PharmacyDirectory.h"
#include "platform/Errors.h"
#include "replication/PharmacyRunView.h"
#include "replication/SchemaSync.h"
#include "replication/StagedReplacement.h"
#include "replication/TableNames.h"

namespace orvx::replication {
namespace {

TTaskExecutor::TChangedRowsOnlySource& ChangedRowsOnlySource() {
    static TTaskExecutor::TChangedRowsOnlySource source;
    return source;
}

}  // namespace

void TTaskExecutor::SetChangedRowsOnlySource(TChangedRowsOnlySource source) {
    ChangedRowsOnlySource() = std::move(source);
}

TTaskExecutor::TTaskExecutor(db::TCentralSettings centralSettings, TPharmacyOpener opener,
                             IReplicationView& view, TNotifyTarget notifyTarget, QObject* parent)
    : QThread(parent),
      FCentralSettings(std::move(centralSettings)),
      FOpener(std::move(opener)),
      FView(view),
      FNotifyTarget(std::move(notifyTarget)) {}

TTaskExecutor::~TTaskExecutor() {
    ReleaseGateways();
}

void TTaskExecutor::SetPharmacy(const QString& name, const QString& virtualHost,
                                const QString& orvx2DataBasePath) {
    FPharmacyName = name;
    FVirtualHost = virtualHost;
    FOrvx2DataBasePath = orvx2DataBasePath;
}

void TTaskExecutor::RunOnOwnThread() {
    FOwnThread = true;
    FChangedRowsOnly = ChangedRowsOnlySource() && ChangedRowsOnlySource()();
}

void TTaskExecutor::run() {
    Execute();
}

void TTaskExecutor::Execute() {
    if (FOwnThread) {
        FOpener = OpenerOnThreadOf(this, std::move(FOpener));
        DoReplicate();
        PostResult();
        return;
    }
    // This object lives in the main thread: both calls run there, one after the other.
    QMetaObject::invokeMethod(
        this, [this] { DoReplicate(); }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(
        this, [this] { PostResult(); }, Qt::BlockingQueuedConnection);
}

void TTaskExecutor::DoReplicate() {
    FResultText.clear();
    FRowsCopied = 0;
    FRetryable = false;
    try {
        FCentral = std::make_unique<db::TDMBase>(&FCentralSettings);
        if (!FCentral->Connected()) {
            FResultCode = kTaskNoCentralDb;
            FRetryable = true;
            ReleaseGateways();
            return;
        }
        try {
            db::TPharmacyDirectory::RequireUsableFolder(FPharmID, FOrvx2DataBasePath);
            FClaim = std::make_unique<db::TPharmacyClaim>(FCentralSettings, FPharmID);
        } catch (const std::exception& e) {
            Fail(e);
            ReleaseGateways();
            return;
        }
        if (!FClaim->TakeOverText().isEmpty()) {
            FView.AddLogLine(FClaim->TakeOverText());
        }
        try {
            for (const QString& table : TStagedReplacement::Resume(*FCentral, FPharmID)) {
                FView.AddLogLine(FinishedSwitchText(table));
            }
        } catch (const std::exception& e) {
            FResultCode = kTaskFailed;
            FResultText = ExceptionMessage(e);
            ReleaseGateways();
            return;
        }
        // The opener records the address in the configuration and connects.
        FPharmacy = FOpener(FVirtualHost, FOrvx2DataBasePath);
        if (!FPharmacy->Connected()) {
            FResultText = FPharmacy->LastConnError();
            FResultCode = kTaskNoPharmacyDb;
            FRetryable = true;
            ReleaseGateways();
            return;
        }
        try {
            LoadTableList();
            ReplicateTables();
        } catch (const std::exception& e) {
            Fail(e);
        }
        ReleaseGateways();
    } catch (const std::exception& e) {
        // A failure around the gateways is a failed run, never a success.
        ReleaseGateways();
        Fail(e);
    } catch (...) {
        ReleaseGateways();
        FResultCode = kTaskFailed;
        FResultText = QStringLiteral("Unknown error");
    }
}

void TTaskExecutor::Fail(const std::exception& error) {
    FResultCode = kTaskFailed;
    FResultText = ExceptionMessage(error);
    // A server lost or another run holding the pharmacy is no fault of its data.
    FRetryable = dynamic_cast<const EConnectionLost*>(&error) != nullptr ||
                 dynamic_cast<const db::EClaimRefused*>(&error) != nullptr;
}

void TTaskExecutor::ReleaseGateways() noexcept {
    FPharmacy.reset();  // commits its transaction
    FClaim.reset();
    FCentral.reset();
}

void TTaskExecutor::PostResult() {
    QObject* target = FNotifyTarget ? FNotifyTarget() : nullptr;
    if (target) {
        QCoreApplication::postEvent(
            target, new TTaskFinishedEvent(FResultCode, FResultText, FRowsCopied, FRetryable));
    }
}

void TTaskExecutor::LoadTableList() {
    FTables.clear();
    const auto query = FPharmacy->OpenQuery(QStringLiteral("SELECT TABLE_NAME FROM REPL_TABLES;"));
    for (; !query->Eof(); query->Next()) {
        FTables << ListedTableName(query->FieldByName(QStringLiteral("TABLE_NAME")).toString());
    }
}

void TTaskExecutor::ReplicateTables() {
    if (!FCentral || !FCentral->Connected() || !FPharmacy || !FPharmacy->Connected()) {
        return;
    }
    // A failing table does not stop the others, as in the manual transfer; a lost server or
    // the end of the program ends the run, and the tables left count as failed.
    QStringList failures;
    int failed = 0;
    const qint64 count = FTables.size();
    for (qint64 i = 0; i < count; ++i) {
        const QString& name = FTables[i];
        bool endsRun = false;
        // A table that a lost central connection ended is copied once more when the
        // connection comes back.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            try {
                if (FCentral->TableExists(name)) {
                    ReplicateTable(name, FPharmID, count, i + 1);
                } else {
                    FView.ShowProgress(name, 1, 1, i + 1, count);
                }
                break;
            } catch (const std::exception& e) {
                const bool centralLost = dynamic_cast<const EConnectionLost*>(&e) &&
                                         (FCentral->ConnectionDead() || FSecondCentralLost);
                QString lost;
                endsRun = dynamic_cast<const ERunStopped*>(&e) ||
                          dynamic_cast<const db::EClaimRefused*>(&e) || !RestoreConnections(lost);
                if (!endsRun && centralLost && attempt == 1) {
                    continue;
                }
                failures << ExceptionMessage(e);
                if (!lost.isEmpty()) {
                    failures << lost;
                }
                if (endsRun) {
                    FRetryable = !dynamic_cast<const ERunStopped*>(&e);
                    failed += static_cast<int>(count - i);
                } else {
                    ++failed;
                }
                break;
            }
        }
        if (endsRun) {
            break;
        }
    }
    if (failed > 0) {
        FResultCode = kTaskFailed;
        FResultText = (failures + QStringList{QStringLiteral("Неуспешни таблици: %1").arg(failed)})
                          .join(QStringLiteral("\r\n"));
    }
}

bool TTaskExecutor::RestoreConnections(QString& lost) {
    if (!RestoreCentralConnection(*FCentral, lost)) {
        return false;
    }
    if (FPharmacy->ConnectionLost()) {
        FPharmacy = FOpener(FVirtualHost, FOrvx2DataBasePath);
        if (!FPharmacy->Connected()) {
            lost = QStringLiteral(
                       "Връзката с базата данни на аптеката е прекъсната и не може да "
                       "се възстанови: ") +
                   FPharmacy->LastConnError();
            return false;
        }
    }
    return true;
}

void TTaskExecutor::ReplicateTable(const QString& tableName, int pharmId, qint64 tableCount,
                                   qint64 tableIndex) {
    // The engine resolves and checks the name before the first page reaches the hook.
    const QString pharmacyTable = tableName + QLatin1Char('_') + QString::number(pharmId);
    TTransferEngine engine(*FCentral, FView, FOpener);
    engine.SetClaim(FClaim.get());
    engine.SetStopCheck(FStopCheck);
    const auto countRows = qScopeGuard([&] { FRowsCopied += engine.RowsCopied(); });
    engine.SetChangedRowsOnly(FChangedRowsOnly
                                  ? *FChangedRowsOnly
                                  : ChangedRowsOnlySource() && ChangedRowsOnlySource()());
    FSecondCentralLost = false;
    try {
        engine.TransferTable(
            tableName, *FPharmacy, pharmId, tableIndex, tableCount,
            [&](const db::TFBQuery& page) { SyncCentralTable(*FCentral, page, pharmacyTable); });
    } catch (const EConnectionLost&) {
        FSecondCentralLost = engine.CentralLost();
        throw;
    }
}

}  // namespace orvx::replication
