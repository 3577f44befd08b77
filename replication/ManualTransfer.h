#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "db/DMBaseUnit.h"
#include "db/FBDataModule.h"
#include "db/PharmacyClaim.h"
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

struct TTransferOutcome {
    bool RunFailed = false;  // the run could not start or the table list could not be read;
                             // nothing was copied
    bool Refused = false;    // another run holds the pharmacy (see TPharmacyClaim)
    QString Message;         // why the run failed or was refused
    int FailedTables = 0;    // failed tables, and those a lost connection left uncopied
    bool Succeeded() const { return !RunFailed && FailedTables == 0; }
};

// Where the time of a transfer went, for the benchmark.
struct TTransferTimings {
    qint64 Rows = 0;
    qint64 ReadNs = 0;   // pharmacy: the table's query and row fetches
    qint64 WriteNs = 0;  // central: statement building and execution
    qint64 TextNs = 0;   // of WriteNs: the value texts
};

// A run ended because the program is stopping (a termination signal, "Изход").
class ERunStopped : public EError {
public:
    using EError::EError;
};

// The class name of the window that reports into the error log.
inline const QString kReporter = QStringLiteral("TMainForm");

// The manual copy of one pharmacy's replicated tables into the central database: every
// table of its REPL_TABLES that exists centrally, read with one cursor in a snapshot of the
// pharmacy database (the table as it was at one moment) and written in pages of 500 rows,
// each page one central transaction (see TCentralTableWriter); each row replaces its
// central counterpart by a keyed delete and an insert.
class TTransferEngine {
public:
    static constexpr int kPageSize = 500;

    TTransferEngine(db::TDMBase& central, IReplicationView& view, TPharmacyOpener opener);

    // The run: the error log's start line, the pharmacy's claim (a run of the same pharmacy
    // elsewhere refuses this one), the table list, the copy, the success line or, when a
    // table failed, the failure line with their number. A database folder that is missing
    // or not a full path fails the run before anything is opened.
    TTransferOutcome Run(const TPharmacyAddress& address);

    // The loop over the tables; a failing table is reported and the loop goes on. After a
    // failure a lost connection is opened again once; when that fails too, the run ends
    // with one error and the tables left count as failed. Returns the number of failed
    // tables.
    int TransferTables(const QStringList& tables, const TPharmacyAddress& address);
    // Called with the open pharmacy query before every page of 500 rows of a table and once
    // more when its rows are done (the scheduled worker widens its per-pharmacy table
    // there; an empty table gets the one call).
    using TPageHook = std::function<void(const db::TFBQuery& page)>;

    // Copies one table (its name as REPL_TABLES lists it, see ResolveTableNames); raises on
    // the first failure. A table whose IDs repeat (also as the central server compares them)
    // or with a column of a type that cannot travel fails before any central change. A row
    // with a character the central connection lacks is not copied and fails the table once
    // the other rows are written. After a complete copy the pharmacy's central rows whose ID
    // the pharmacy no longer has are deleted.
    void TransferTable(const QString& tableName, db::TFBDM& gateway, int pharmId, qint64 tableIndex,
                       qint64 tableCount, const TPageHook& beforePage = {});

    // The claim of the run on its pharmacy: every page first makes sure that it still holds.
    void SetClaim(const db::TPharmacyClaim* claim) { FClaim = claim; }

    // Asked before every row: true ends the run there (the program is stopping), with
    // ERunStopped; the rows not yet written stay unwritten.
    using TStopCheck = std::function<bool()>;
    void SetStopCheck(TStopCheck stopCheck) { FStopCheck = std::move(stopCheck); }
    // The message of a run ended because the program is stopping.
    static QString StoppedMessage();

    const TTransferTimings& Timings() const { return FTimings; }
    // The rows written for good (committed) by this engine's tables so far.
    qint64 RowsCopied() const { return FRowsCopied; }

    // Writes only the rows that differ from their central copy (--sync, [Main]
    // SyncChangedRowsOnly): the same end state, pane lines and errors as a transfer, and the
    // same deletes of rows the pharmacy no longer has, but a row equal to its central copy is
    // not written, and a table without ID is written only when it differs at all (then
    // whole). Rows are compared as ContentComparison.h describes.
    void SetChangedRowsOnly(bool changedRowsOnly) { FChangedRowsOnly = changedRowsOnly; }
    bool ChangedRowsOnly() const { return FChangedRowsOnly; }

    // Writes every row in a transaction of its own instead of pages (the same end state,
    // for the benchmark's comparison and the tests; the program always writes pages).
    void UseRowPath(bool rowPath) { FRowPath = rowPath; }

    // How a table's pages travel; every way ends in the same central rows, pane lines and
    // errors.
    enum class TCopyPath {
        Sequential,  // read a page, write it, read the next
        Overlapped,  // the next pages are read on a thread of their own while one is written
        // Overlapped, and a keyed table of more than two pages is written by two central
        // connections taking alternate pages (one connection on a cluster, with --sync and
        // SyncChangedRowsOnly, and on the row path). The program's way.
        TwoWriters,
    };
    void SetCopyPath(TCopyPath path) { FCopyPath = path; }

    // Whether a central connection of this engine was lost: the gateway's, or the second
    // writer's (a table that either ended is copied once more).
    bool CentralLost() const {
        return FCentral.ConnectionDead() || (FSecondCentral && FSecondCentral->ConnectionDead());
    }

private:
    struct TTableCopy;
    // staged: a table without ID is replaced through a stage (see TStagedReplacement); on a
    // cluster with a row limit also when the replacement would exceed it.
    void CopyTable(const TTableCopy& copy, bool staged);
    // The second writer's connection, opened (again) when it is not working; null when it
    // cannot be opened (then one connection writes).
    db::TDMBase* SecondCentral();

    db::TDMBase& FCentral;
    IReplicationView& FView;
    TPharmacyOpener FOpener;
    TTransferTimings FTimings;
    qint64 FRowsCopied = 0;
    const db::TPharmacyClaim* FClaim = nullptr;
    TStopCheck FStopCheck;
    QString FTakeOverText;  // a stale claim of this pharmacy was taken over
    bool FLastCopyHadId = true;
    bool FRowPath = false;
    bool FChangedRowsOnly = false;
    TCopyPath FCopyPath = TCopyPath::TwoWriters;
    // The second writer's connection, kept from table to table (see TCopyPath).
    std::unique_ptr<db::TDMBase> FSecondCentral;
};

// The names in the pharmacy's REPL_TABLES, in the order read and without the trailing blanks
// of a CHAR column, through a gateway of its own. Raises on any failure (an unreachable
// database fails at the query).
QStringList LoadReplTables(const TPharmacyOpener& opener, const TPharmacyAddress& address);

// " VirtualHost = h Orvx2DatabasePath = p" after "PharmID: n".
QString AddressLogText(const TPharmacyAddress& address);

// The pane's last line of a run: "Процесът приключи успешно. " or, with failed tables,
// "Процесът приключи с грешки. Неуспешни таблици: N".
QString RunEndLine(int failedTables);

// Opens again the central connection when it was lost, trying for up to 30 s (a server
// that restarts refuses connections for a while): true when it works (again); false when it
// is lost for good, with the message for the run's one error.
bool RestoreCentralConnection(db::TDMBase& central, QString& message);
// The same for a single lookup: raises EConnectionLost with that message when the
// connection is lost for good.
void RequireCentralConnection(db::TDMBase& central);

}  // namespace orvx::replication
