/*
 * Runs one pharmacy's scheduled replication as a QThread. Execute runs DoReplicate and then
 * PostResult, either on this thread or handed to the main thread with a wait for each. DoReplicate
 * connects centrally, takes the pharmacy's claim, finishes stopped switches, opens the pharmacy
 * and drives TTableLoop. The loop calls back through the ITableRun overrides. The result fields
 * (code, text, rows, retryable) are filled along the way and posted as one TTaskFinishedEvent.
 * Every exit from DoReplicate releases the gateways.
 */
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

// Shared by every executor; it stays empty until SetChangedRowsOnlySource is called.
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

// Releases any gateways still held.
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
    // Without a source, this is false: every row is written.
    FChangedRowsOnly = ChangedRowsOnlySource() && ChangedRowsOnlySource()();
}

void TTaskExecutor::run() {
    Execute();
}

void TTaskExecutor::Execute() {
    if (FOwnThread) {
        // Wrapped before DoReplicate, so the reconnects in RestoreConnections use the wrapped
        // opener too.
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
    // Cleared at the start so that nothing from an earlier run of this object carries over.
    FResultText.clear();
    FRowsCopied = 0;
    FRetryable = false;
    try {
        FCentral = std::make_unique<db::TDMBase>(&FCentralSettings);
        if (!FCentral->Connected()) {
            FResultCode = kTaskNoCentralDb;
            // An unreachable server is no fault of the pharmacy's data, so a later try may
            // succeed.
            FRetryable = true;
            ReleaseGateways();
            return;
        }
        try {
            db::TPharmacyDirectory::RequireUsableFolder(FPharmID, FOrvx2DataBasePath);
            // Failures go through Fail, so a claim held by another run comes out retryable.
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
            // This must follow the claim and precede any read of the pharmacy's central rows, so
            // that a stopped switch is finished before anything else reads or writes them. A
            // failure here stays not retryable.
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
            // An error while loading the list or during the loop marks the run failed; the
            // gateways are released below in either case.
            FTables = LoadReplTables(*FPharmacy);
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
        // A non-standard exception has no message, so a fixed text stands in for it.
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
    // The pharmacy goes first, then the claim, then the central gateway.
    FPharmacy.reset();  // commits its transaction
    FClaim.reset();
    FCentral.reset();
}

void TTaskExecutor::PostResult() {
    // The target is looked up only now. With none, the outcome is dropped, and the event is
    // otherwise handed to Qt's queue.
    QObject* target = FNotifyTarget ? FNotifyTarget() : nullptr;
    if (target) {
        QCoreApplication::postEvent(
            target, new TTaskFinishedEvent(FResultCode, FResultText, FRowsCopied, FRetryable));
    }
}

void TTaskExecutor::ReplicateTables() {
    // Without both live gateways there is nothing to loop over, and the result is left as it is.
    if (!FCentral || !FCentral->Connected() || !FPharmacy || !FPharmacy->Connected()) {
        return;
    }
    // A failing table does not stop the others, as in the manual transfer; a lost server or
    // the end of the program ends the run, and the tables left count as failed. Only the
    // failures that stay are told.
    FFailures.clear();
    const TTableLoop::TPolicy policy{.Restore = TTableLoop::TPolicy::TRestore::AtOnce,
                                     .RetryAfterCentralLoss = true,
                                     .ReportRetriedFailure = false};
    const TTableLoop::TOutcome outcome = TTableLoop(*FCentral, *this, policy).Run(FTables);
    if (outcome.Ended) {
        // The run ended early; it may be retried unless it was stopped because the program is
        // ending.
        FRetryable = !outcome.Stopped;
    }
    if (outcome.FailedTables > 0) {
        FResultCode = kTaskFailed;
        // Two failed tables give their two messages plus the summary line, joined by CRLF.
        FResultText = (FFailures + QStringList{FailedTablesText(outcome.FailedTables)})
                          .join(QStringLiteral("\r\n"));
    }
}

void TTaskExecutor::DoTable(const QString& table, qint64 index, qint64 count) {
    // A table missing centrally is shown as done (1 of 1) and is not counted as failed.
    if (FCentral->TableExists(table)) {
        ReplicateTable(table, FPharmID, count, index);
    } else {
        FView.ShowProgress(table, 1, 1, index, count);
    }
}

bool TTaskExecutor::CentralLost() {
    // The loop also counts a connection lost inside the last table's engine.
    return FCentral->ConnectionDead() || FSecondCentralLost;
}

void TTaskExecutor::TableFailed(const QString&, const std::exception& error) {
    FFailures << ExceptionMessage(error);
}

void TTaskExecutor::ConnectionLostForGood(const QString& message) {
    FFailures << message;
}

bool TTaskExecutor::RestoreConnections(QString& lost) {
    // The pharmacy is reconnected only once the central connection works again.
    return RestoreCentralConnection(*FCentral, lost) &&
           RestorePharmacyConnection(FPharmacy, FOpener, FVirtualHost, FOrvx2DataBasePath, lost);
}

void TTaskExecutor::ReplicateTable(const QString& tableName, int pharmId, qint64 tableCount,
                                   qint64 tableIndex) {
    // The engine resolves and checks the name before the first page reaches the hook.
    const QString pharmacyTable = tableName + QLatin1Char('_') + QString::number(pharmId);
    TTransferEngine engine(*FCentral, FView, FOpener);
    engine.SetClaim(FClaim.get());
    engine.SetStopCheck(FStopCheck);
    // The guard adds the engine's rows even when TransferTable raises, so a partly copied table
    // still counts.
    const auto countRows = qScopeGuard([&] { FRowsCopied += engine.RowsCopied(); });
    // Set only by RunOnOwnThread; otherwise the source is asked again for each table.
    engine.SetChangedRowsOnly(FChangedRowsOnly
                                  ? *FChangedRowsOnly
                                  : ChangedRowsOnlySource() && ChangedRowsOnlySource()());
    // Cleared per table, so a loss in an earlier table is not reported again.
    FSecondCentralLost = false;
    try {
        engine.TransferTable(
            tableName, *FPharmacy, pharmId, tableIndex, tableCount,
            [&](const db::TFBQuery& page) { SyncCentralTable(*FCentral, page, pharmacyTable); });
    } catch (const EConnectionLost&) {
        // Recorded before rethrowing so that CentralLost tells the loop of this engine's own loss.
        FSecondCentralLost = engine.CentralLost();
        throw;
    }
}

}  // namespace orvx::replication
