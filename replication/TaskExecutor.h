#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

#include "db/DMBaseUnit.h"
#include "db/FBDataModule.h"
#include "replication/PharmacyRun.h"
#include "replication/ReplicationView.h"
#include "replication/TaskEvents.h"
#include "replication/TransferEngine.h"

namespace orvx::replication {

// Replicates one pharmacy for a scheduled task. The thread itself touches no database and
// no window: it hands the run (DoReplicate) and then the posting of its outcome
// (PostResult) to the main thread and waits for each. The run opens a central and a
// pharmacy gateway of its own, copies every table of the pharmacy's REPL_TABLES through the
// transfer engine and, before every page, creates or widens the per-pharmacy central table
// "name_PharmID". The outcome goes to the notify target as WM_TASK_FINISHED.
//
// Created on the main thread, filled by the scheduler, then started; the scheduler lets it
// delete itself when its thread has finished.
class TTaskExecutor : public QThread, private ITableRun {
    Q_OBJECT
public:
    // The object that receives WM_TASK_FINISHED, looked up when the outcome is posted; null
    // posts nothing.
    using TNotifyTarget = std::function<QObject*()>;
    // Asked before every page: true ends the run there (the program is stopping).
    using TStopCheck = TTransferEngine::TStopCheck;

    TTaskExecutor(db::TCentralSettings centralSettings, TPharmacyOpener opener,
                  IReplicationView& view, TNotifyTarget notifyTarget, QObject* parent = nullptr);
    ~TTaskExecutor() override;

    void SetPharmID(int pharmId) { FPharmID = pharmId; }
    void SetPharmacy(const QString& name, const QString& virtualHost,
                     const QString& orvx2DataBasePath);
    void SetStopCheck(TStopCheck stopCheck) { FStopCheck = std::move(stopCheck); }
    // The opener for the pharmacy set last (its credentials are bound when it is made).
    void SetOpener(TPharmacyOpener opener) { FOpener = std::move(opener); }
    // The run goes on this worker's own thread instead of the main thread's, so that several
    // pharmacies replicate at once: the view must then be safe across threads (see
    // TPharmacyRunView); the opener still runs on the main thread, which must keep serving
    // its events; whether only the rows that differ are written is asked now, once.
    void RunOnOwnThread();

    // Whether the scheduled runs write only the rows that differ from their central copy
    // (TTransferEngine::SetChangedRowsOnly): asked at each table; the configuration module
    // tells where from ([Main] SyncChangedRowsOnly). Without a source every row is written.
    using TChangedRowsOnlySource = std::function<bool()>;
    static void SetChangedRowsOnlySource(TChangedRowsOnlySource source);

protected:
    void run() override;

    // The run, on the main thread: sets FResultCode and FResultText.
    virtual void DoReplicate();
    // Posts WM_TASK_FINISHED with the outcome, on the main thread.
    void PostResult();

    // The tables through TTableLoop: the connections are restored at once after a failure,
    // a table that lost its central connection is copied once more, and the failures that
    // stay make the result's text.
    void ReplicateTables();
    void ReplicateTable(const QString& tableName, int pharmId, qint64 tableCount,
                        qint64 tableIndex);

    int FPharmID = 0;
    QString FPharmacyName;  // from the task; not used by the run
    QString FVirtualHost;
    QString FOrvx2DataBasePath;
    int FResultCode = kTaskSucceeded;
    QString FResultText;
    QStringList FTables;
    qint64 FRowsCopied = 0;
    bool FRetryable = false;          // the failure lay outside the pharmacy's data
    bool FSecondCentralLost = false;  // the last table's engine lost a connection of its own

private:
    void Execute();
    // ITableRun
    void DoTable(const QString& table, qint64 index, qint64 count) override;
    bool CentralLost() override;
    void TableFailed(const QString& table, const std::exception& error) override;
    void ConnectionLostForGood(const QString& message) override;
    void ReleaseGateways() noexcept;
    // A failed run: code 2 with the error's message.
    void Fail(const std::exception& error);
    // After a failed table: the connections work (again), or lost says why not.
    bool RestoreConnections(QString& lost) override;

    db::TCentralSettings FCentralSettings;
    TPharmacyOpener FOpener;
    IReplicationView& FView;
    TNotifyTarget FNotifyTarget;
    TStopCheck FStopCheck;
    bool FOwnThread = false;
    std::optional<bool> FChangedRowsOnly;  // asked at the launch (own thread)
    // The run's own gateways; they live from the start to the end of DoReplicate.
    std::unique_ptr<db::TDMBase> FCentral;
    std::unique_ptr<db::TPharmacyClaim> FClaim;  // one run per pharmacy
    std::unique_ptr<db::TFBDM> FPharmacy;
    QStringList FFailures;  // the messages of the failed tables, for the result's text
};

}  // namespace orvx::replication
