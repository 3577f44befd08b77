#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>

#include "db/DMBaseUnit.h"
#include "db/FBDataModule.h"
#include "platform/Errors.h"
#include "replication/ReplicationView.h"

namespace orvx::replication {

// Opens the pharmacy database at this address: the program records the address in its
// configuration (DataBaseHost, DataBaseFolder) and connects to host:folder\Orvenix.gdb.
using TPharmacyOpener =
    std::function<std::unique_ptr<db::TFBDM>(const QString& host, const QString& folder)>;

// The pharmacy of a run, with its address as the window shows it (used in log lines).
struct TPharmacyAddress {
    int PharmId = 0;
    QString VirtualHost;
    QString Orvx2DBPath;
    QString HostCaption;
    QString PathCaption;
};

// A run ended because the program is stopping (a termination signal, "Изход").
class ERunStopped : public EError {
public:
    using EError::EError;
};

// The class name of the window that reports into the error log.
inline const QString kReporter = QStringLiteral("TMainForm");

// The names in the pharmacy's REPL_TABLES, in the order read and without the trailing blanks
// of a CHAR column. Raises on any failure (an unreachable database fails at the query).
QStringList LoadReplTables(db::TFBDM& gateway);
// The same through a gateway of its own.
QStringList LoadReplTables(const TPharmacyOpener& opener, const TPharmacyAddress& address);

// "PharmID: n VirtualHost = h Orvx2DatabasePath = p".
QString AddressLogText(const TPharmacyAddress& address);

// The pane's last line of a run: "Процесът приключи успешно. " or, with failed tables,
// "Процесът приключи с грешки. Неуспешни таблици: N".
QString RunEndLine(int failedTables);
// "Неуспешни таблици: N", the last line of a failed run's error.
QString FailedTablesText(int failedTables);
// The message of a run ended because the program is stopping.
QString RunStoppedText();
// The pane's line when a table is copied once more after its central connection came back:
// on the same server, or on another one of the cluster when server differs from lostServer.
QString RetryingTableText(const QString& table, const QString& lostServer, const QString& server);

// Opens again the central connection when it was lost, trying for up to 30 s (a server
// that restarts refuses connections for a while): true when it works (again); false when it
// is lost for good, with the message for the run's one error.
bool RestoreCentralConnection(db::TDMBase& central, QString& message);
// The same for a single lookup: raises EConnectionLost with that message when the
// connection is lost for good.
void RequireCentralConnection(db::TDMBase& central);
// Opens the pharmacy database again through the opener when its connection was lost: true
// when it works (again); false with the message for the run's one error.
bool RestorePharmacyConnection(std::unique_ptr<db::TFBDM>& gateway, const TPharmacyOpener& opener,
                               const QString& host, const QString& folder, QString& message);

// The connection a pharmacy table is read on: the gateway, or a UTF8 twin of it (opened into
// utf8) when the table holds text of a character set that WIN1251 may not carry.
db::TFBDM& TableReader(db::TFBDM& gateway, const QString& pharmacyTable,
                       std::unique_ptr<db::TFBDM>& utf8);

// What a run does at each of a pharmacy's tables, for TTableLoop.
class ITableRun {
public:
    virtual ~ITableRun() = default;
    // Before a table's first attempt (the manual runs show it in the progress).
    virtual void BeforeTable(const QString& /*table*/, qint64 /*index*/, qint64 /*count*/) {}
    // Copies, checks or compares one table (index from 1); raises on failure.
    virtual void DoTable(const QString& table, qint64 index, qint64 count) = 0;
    // Makes sure that the run's connections work (again); false with why not.
    virtual bool RestoreConnections(QString& lost) = 0;
    // Whether a central connection of the table that just failed was lost.
    virtual bool CentralLost() { return false; }
    // A failed table's error, and the message of a connection lost for good.
    virtual void TableFailed(const QString& table, const std::exception& error) = 0;
    virtual void ConnectionLostForGood(const QString& message) = 0;
    // The table is tried once more after its central connection came back, on server (which
    // was the one lost when it differs from lostServer).
    virtual void Retrying(const QString& /*table*/, const QString& /*lostServer*/,
                          const QString& /*server*/) {}
};

// A run that reads each table and only compares or corrects its central copy (the check, the
// comparison): the progress shows the table first, the central connection alone is restored,
// and a connection lost for good is the run's line.
class TCentralReadingRun : public ITableRun {
public:
    TCentralReadingRun(db::TDMBase& central, IReplicationView& view)
        : FCentral(central), FView(view) {}

    void BeforeTable(const QString& table, qint64 index, qint64 count) override {
        FView.ShowProgress(table, 0, 100, index, count);
    }
    bool RestoreConnections(QString& lost) override {
        return RestoreCentralConnection(FCentral, lost);
    }
    void ConnectionLostForGood(const QString& message) override { FView.AddLogLine(message); }

protected:
    db::TDMBase& FCentral;
    IReplicationView& FView;
};

// The loop over a pharmacy's tables that the transfer, the check, the comparison and the
// scheduled run share. A failing table is reported and the loop goes on; the program
// stopping (ERunStopped) or another run taking the pharmacy (EClaimRefused) ends it, as does
// a connection lost for good; the tables left then count as failed. The policy names what
// differs between the runs.
class TTableLoop {
public:
    struct TPolicy {
        // When the connections are made sure of after a failed table: before the next one
        // (and before the first table; the manual runs), or at once (the scheduled run,
        // whose error then also names a connection lost for good after its last table).
        enum class TRestore { BeforeNextTable, AtOnce };
        TRestore Restore = TRestore::BeforeNextTable;
        // A table that a lost central connection ended is tried once more when the connection
        // comes back (a restart of the central server); before the next table the
        // manual runs then make sure of the central connection alone.
        bool RetryAfterCentralLoss = false;
        // Whether a failure that is tried once more is reported too (the manual transfer's
        // pane shows it), or only the failures that stay.
        bool ReportRetriedFailure = false;
    };
    struct TOutcome {
        int FailedTables = 0;  // failed tables, and those an end of the run left
        bool Ended = false;    // a stop, a refusal or a lost connection ended the run
        bool Stopped = false;  // ... and it was the program stopping
    };

    TTableLoop(db::TDMBase& central, ITableRun& run, TPolicy policy);
    TOutcome Run(const QStringList& tables);

private:
    db::TDMBase& FCentral;
    ITableRun& FRun;
    TPolicy FPolicy;
};

}  // namespace orvx::replication
