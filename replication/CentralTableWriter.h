#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "db/DMBaseUnit.h"
#include "db/FBQuery.h"
#include "platform/Errors.h"
#include "replication/CentralStatements.h"
#include "replication/StagedReplacement.h"
#include "replication/TableNames.h"

namespace orvx::replication {

// A pharmacy row as the central statements need it.
struct TRowTexts {
    QString Id;           // the ID's value text ("NULL" for a null); empty without an ID column
    QString Values;       // "(a, b[, p])"; empty when the row cannot travel (see Uncarriable)
    QString Uncarriable;  // which column holds a character the central connection lacks
};

// The IDs that a table's central copy holds for the pharmacy (integer IDs), known before its
// pages are written: a page deletes only the IDs found here before it inserts its rows.
class TPresentIds {
public:
    TPresentIds(const std::vector<qint64>& sorted, bool null) : FSorted(sorted), FNull(null) {}
    // idText: a row's ID value text ("NULL" for a null).
    bool Holds(const QString& idText) const;

private:
    const std::vector<qint64>& FSorted;
    const bool FNull;
};

// A commit that must not happen (yet), raised by the hook before a commit (see
// TCentralTableWriter::SetBeforeCommit): the transaction is rolled back and the error goes to
// the caller as it is, never taken for a rejected row.
class ECommitDeclined : public EError {
public:
    ECommitDeclined(const QString& message, bool earlierFailed)
        : EError(message), FEarlierFailed(earlierFailed) {}
    // An earlier page failed: this page is never written. Otherwise the earlier page took
    // longer than the wait allows: this page is written again after it.
    bool EarlierFailed() const { return FEarlierFailed; }

private:
    bool FEarlierFailed;
};

// Writes the rows of one pharmacy table into its central table.
//
// A table with an ID column: each row replaces its central counterpart (the keyed delete,
// then the insert) atomically, so that a row the server rejects keeps its old central copy.
// A table without one: the pharmacy's central rows are replaced in one transaction, from
// Begin to Finish, so that a run that stops or fails part way leaves the old copy whole. An
// insert that raises a warning (a value rounded or cut) is a rejected row. A transaction
// that a deadlock or a lock wait ends is run again (TDMBase::RunInTransaction), never taken
// for a rejected row.
//
// Two ways with one end state: WriteRows gives every keyed row a transaction of its own (two
// statements and a commit per row); WritePage writes a page in one transaction with a
// multi-row delete and multi-row inserts, and replays a page that fails row by row, so that
// the rows before the rejected one are written and the error is the row's own.
//
// Where a cluster limits the rows of one transaction (wsrep_max_ws_rows), a keyed page is
// written in parts under the limit, and a table without ID whose replacement would exceed it
// is replaced through a stage (UseStagedReplacement, see TStagedReplacement).
class TCentralTableWriter {
public:
    TCentralTableWriter(db::TDMBase& central, const TTableNames& names,
                        const std::vector<db::TFBField>& fields, bool withPharmId, int pharmId,
                        const std::map<QString, db::TCentralColumn>& centralColumns = {});
    // Rolls back a table transaction that did not reach Finish.
    ~TCentralTableWriter();
    TCentralTableWriter(const TCentralTableWriter&) = delete;
    TCentralTableWriter& operator=(const TCentralTableWriter&) = delete;

    TRowTexts Texts(const db::TFBQuery& row) const;
    // The row's INSERT statement, as the error message of a rejected row shows it.
    QString InsertSQL(const TRowTexts& row) const { return FInsert.Head() + row.Values + ';'; }
    bool HasId() const { return FIdIndex >= 0; }

    // Without an ID: the replacement goes through a stage instead of one transaction (before
    // Begin).
    void UseStagedReplacement();

    // Before the first rows. Without an ID: the table's transaction begins and the pharmacy's
    // old central rows are deleted in it (staged: the stage is made).
    void Begin();
    // After the last rows. Without an ID: the table's transaction commits (staged: the switch).
    void Finish();

    // Writes the rows one by one; raises at the first rejected row ("Грешка при изпълнение
    // на ред: ", its statement and the server's reason); the keyed rows before it stay
    // written, a table without ID keeps its old rows.
    void WriteRows(const std::vector<TRowTexts>& rows);

    // Writes the rows as one page (see above); the same end state and errors as WriteRows.
    // A central table that cannot roll back (not InnoDB) always goes row by row.
    void WritePage(const std::vector<TRowTexts>& rows);

    // Without an ID: the table's transaction ends without its rows, and the message, with a
    // note that the old copy stays, goes to the caller.
    [[noreturn]] void Abandon(const QString& message);

    // Called inside each keyed transaction just before its commit (pages written by two
    // connections keep their order this way); may raise ECommitDeclined.
    void SetBeforeCommit(std::function<void()> beforeCommit) {
        FBeforeCommit = std::move(beforeCommit);
    }
    // The IDs the central copy holds (null: any may be there): a row whose ID is not there
    // is inserted without a delete before it, which then cannot wait for rows of pages that
    // others write.
    void SetPresentIds(const TPresentIds* present) { FPresent = present; }

private:
    void WriteRow(const TRowTexts& row);
    // The page's statements: its delete (with an ID that may be there), then inserts after
    // the head of at most FStatementLimit each, from *firstInsert on.
    std::vector<QString> PageStatements(const std::vector<TRowTexts>& rows, const QString& head,
                                        std::size_t* firstInsert = nullptr) const;
    // False when the page was rolled back and must be written row by row.
    bool TryPage(const std::vector<TRowTexts>& rows);
    // Without an ID, inside the table's transaction.
    void InsertPage(const std::vector<TRowTexts>& rows);
    void InsertRow(const TRowTexts& row);
    // Staged: the page into the stage in transactions under the cluster's limit.
    void StagePage(const std::vector<TRowTexts>& rows);

    db::TDMBase& FCentral;
    TInsertBuilder FInsert;
    TDeleteTemplate FDelete;
    QString FTableSQL;
    bool FWithPharmId;
    int FPharmId;
    int FIdIndex;
    bool FPageWrites;
    qsizetype FStatementLimit;
    qint64 FKeyedRowsAtOnce;           // rows of a keyed page per transaction; 0 for the whole page
    bool FInTableTransaction = false;  // without an ID: between Begin and Finish
    std::unique_ptr<TStagedReplacement> FStage;
    TTableNames FNames;
    std::function<void()> FBeforeCommit;
    const TPresentIds* FPresent = nullptr;
};

// The longest multi-row statement for this server: a safe share of its max_allowed_packet,
// at most 4 MB.
qsizetype CentralStatementLimit(const db::TDMBase& central);

// The note that ends the message of a rejected row of a table without ID.
QString OldCopyKeptText();

}  // namespace orvx::replication
