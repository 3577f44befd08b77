#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "db/DMBaseUnit.h"
#include "db/FBDataModule.h"
#include "db/PharmacyClaim.h"
#include "replication/PharmacyRun.h"
#include "replication/ReplicationView.h"

namespace orvx::replication {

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

// Told where the time of a transfer goes (the benchmark and the tests); an engine without one
// measures nothing.
class ITransferObserver {
public:
    virtual ~ITransferObserver() = default;
    virtual void Read(qint64 ns) = 0;        // pharmacy: a table's query and row fetches
    virtual void Written(qint64 ns) = 0;     // central: statement building and execution
    virtual void TextsBuilt(qint64 ns) = 0;  // the value texts (part of the writing)
    virtual void RowsWritten(qint64 rows) = 0;
};

// Adds it all up.
class TTimingsObserver : public ITransferObserver {
public:
    void Read(qint64 ns) override { FTimings.ReadNs += ns; }
    void Written(qint64 ns) override { FTimings.WriteNs += ns; }
    void TextsBuilt(qint64 ns) override {
        FTimings.WriteNs += ns;
        FTimings.TextNs += ns;
    }
    void RowsWritten(qint64 rows) override { FTimings.Rows += rows; }
    const TTransferTimings& Timings() const { return FTimings; }

private:
    TTransferTimings FTimings;
};

// The copy of a pharmacy's replicated tables into the central database, which the manual
// and the scheduled runs share: every table of its REPL_TABLES that exists centrally, read
// with one cursor in a snapshot of the pharmacy database (the table as it was at one moment)
// and written in pages of 500 rows, each page one central transaction (see
// TCentralTableWriter); each row replaces its central counterpart by a keyed delete and an
// insert. Run and TransferTables are the manual run around it, made of the pieces in
// PharmacyRun.h (the table list, the connection restore, the run's texts, the table loop).
class TTransferEngine {
public:
    static constexpr int kPageSize = 500;

    TTransferEngine(db::TDMBase& central, IReplicationView& view, TPharmacyOpener opener);

    // The run: the error log's start line, the pharmacy's claim (a run of the same pharmacy
    // elsewhere refuses this one), the table list, the copy, the success line or, when a
    // table failed, the failure line with their number. A database folder that is missing
    // or not a full path fails the run before anything is opened.
    TTransferOutcome Run(const TPharmacyAddress& address);

    // The loop over the tables (TTableLoop); a failing table is reported and the loop goes
    // on. After a failure a lost connection is opened again once; when that fails too, the
    // run ends with one error and the tables left count as failed. Returns the number of
    // failed tables.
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

    // Told where the time goes (null: nobody); it outlives the engine's runs.
    void SetObserver(ITransferObserver* observer) { FObserver = observer; }
    // The rows written for good (committed) by this engine's tables so far.
    qint64 RowsCopied() const { return FRowsCopied; }

    // Writes only the rows that differ from their central copy (--sync, [Main]
    // SyncChangedRowsOnly): the same end state, pane lines and errors as a transfer, and the
    // same deletes of rows the pharmacy no longer has, but a row equal to its central copy is
    // not written, and a table without ID is written only when it differs at all (then
    // whole). Rows are compared as ContentComparison.h describes.
    void SetChangedRowsOnly(bool changedRowsOnly) { FChangedRowsOnly = changedRowsOnly; }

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
    ITransferObserver* FObserver = nullptr;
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

}  // namespace orvx::replication
