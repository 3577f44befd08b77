#include "replication/TaskExecutor.h"

#include <QCoreApplication>

#include "db/PharmacyDirectory.h"
#include "platform/Errors.h"
#include "replication/SchemaSync.h"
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

void TTaskExecutor::run() {
    Execute();
}

void TTaskExecutor::Execute() {
    // This object lives in the main thread: both calls run there, one after the other.
    QMetaObject::invokeMethod(
        this, [this] { DoReplicate(); }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(
        this, [this] { PostResult(); }, Qt::BlockingQueuedConnection);
}

void TTaskExecutor::DoReplicate() {
    FResultText.clear();
    try {
        FCentral = std::make_unique<db::TDMBase>(&FCentralSettings);
        if (!FCentral->Connected()) {
            FResultCode = kTaskNoCentralDb;
            ReleaseGateways();
            return;
        }
        try {
            db::TPharmacyDirectory::RequireUsableFolder(FPharmID, FOrvx2DataBasePath);
            FClaim = std::make_unique<db::TPharmacyClaim>(FCentralSettings, FPharmID);
        } catch (const std::exception& e) {
            FResultCode = kTaskFailed;
            FResultText = ExceptionMessage(e);
            ReleaseGateways();
            return;
        }
        if (!FClaim->TakeOverText().isEmpty()) {
            FView.AddLogLine(FClaim->TakeOverText());
        }
        // The opener records the address in the configuration and connects.
        FPharmacy = FOpener(FVirtualHost, FOrvx2DataBasePath);
        if (!FPharmacy->Connected()) {
            FResultText = FPharmacy->LastConnError();
            FResultCode = kTaskNoPharmacyDb;
            ReleaseGateways();
            return;
        }
        try {
            LoadTableList();
            ReplicateTables();
        } catch (const std::exception& e) {
            FResultCode = kTaskFailed;
            FResultText = ExceptionMessage(e);
        }
        ReleaseGateways();
    } catch (const std::exception& e) {
        // A failure around the gateways is a failed run, never a success.
        ReleaseGateways();
        FResultCode = kTaskFailed;
        FResultText = ExceptionMessage(e);
    } catch (...) {
        ReleaseGateways();
        FResultCode = kTaskFailed;
        FResultText = QStringLiteral("Unknown error");
    }
}

void TTaskExecutor::ReleaseGateways() noexcept {
    FPharmacy.reset();  // commits its transaction
    FClaim.reset();
    FCentral.reset();
}

void TTaskExecutor::PostResult() {
    QObject* target = FNotifyTarget ? FNotifyTarget() : nullptr;
    if (target) {
        QCoreApplication::postEvent(target, new TTaskFinishedEvent(FResultCode, FResultText));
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
    const qint64 count = FTables.size();
    for (qint64 i = 0; i < count; ++i) {
        const QString& name = FTables[i];
        if (FCentral->TableExists(name)) {
            ReplicateTable(name, FPharmID, count, i + 1);
        } else {
            FView.ShowProgress(name, 1, 1, i + 1, count);
        }
    }
}

void TTaskExecutor::ReplicateTable(const QString& tableName, int pharmId, qint64 tableCount,
                                   qint64 tableIndex) {
    // The engine resolves and checks the name before the first page reaches the hook.
    const QString pharmacyTable = tableName + QLatin1Char('_') + QString::number(pharmId);
    TTransferEngine engine(*FCentral, FView, FOpener);
    engine.SetClaim(FClaim.get());
    engine.SetStopCheck(FStopCheck);
    engine.SetChangedRowsOnly(ChangedRowsOnlySource() && ChangedRowsOnlySource()());
    engine.TransferTable(
        tableName, *FPharmacy, pharmId, tableIndex, tableCount,
        [&](const db::TFBQuery& page) { SyncCentralTable(*FCentral, page, pharmacyTable); });
}

}  // namespace orvx::replication
