#pragma once

#include <QString>
#include <vector>

#include "db/DMBaseUnit.h"
#include "db/FBQuery.h"
#include "replication/CentralStatements.h"
#include "replication/TableNames.h"

namespace orvx::replication {

// A pharmacy row as the central statements need it.
struct TRowTexts {
    QString Id;      // the ID's value text ("NULL" for a null); empty without an ID column
    QString Values;  // "(a, b[, p])"
};

// Writes the rows of one pharmacy table into its central table. Each row replaces its central
// counterpart (the keyed delete, then the insert) atomically, so that a row the server
// rejects keeps its old central copy. A table without an ID column has its pharmacy's
// central rows deleted once, together with its first rows. An insert that raises a warning
// (a value rounded or cut) is a rejected row.
//
// Two ways with one end state: WriteRows gives every row a transaction of its own (two
// statements and a commit per row); WritePage writes a page in one transaction with a
// multi-row delete and multi-row inserts, and replays a page that fails row by row, so that
// the rows before the rejected one are written and the error is the row's own.
class TCentralTableWriter {
public:
    TCentralTableWriter(db::TDMBase& central, const TTableNames& names,
                        const std::vector<db::TFBField>& fields, bool withPharmId, int pharmId);

    TRowTexts Texts(const db::TFBQuery& row) const;
    // The row's INSERT statement, as the error message of a rejected row shows it.
    QString InsertSQL(const TRowTexts& row) const { return FInsert.Head() + row.Values + ';'; }

    // Writes the rows one by one; raises at the first rejected row ("Грешка при изпълнение
    // на ред: ", its statement and the server's reason); the rows before it stay written.
    void WriteRows(const std::vector<TRowTexts>& rows);

    // Writes the rows as one page (see above); the same end state and errors as WriteRows.
    // A central table that cannot roll back (not InnoDB) always goes row by row.
    void WritePage(const std::vector<TRowTexts>& rows);

    // The longest multi-row statement: a share of the server's max_allowed_packet.
    qsizetype StatementLimit() const { return FStatementLimit; }

private:
    void WriteRow(const TRowTexts& row);
    // The page's statements: its delete, then inserts of at most StatementLimit() each.
    std::vector<QString> PageStatements(const std::vector<TRowTexts>& rows) const;
    // False when the page was rolled back and must be written row by row.
    bool TryPage(const std::vector<TRowTexts>& rows);

    db::TDMBase& FCentral;
    TInsertBuilder FInsert;
    TDeleteTemplate FDelete;
    QString FTableSQL;
    bool FWithPharmId;
    int FPharmId;
    int FIdIndex;
    bool FPageWrites;
    qsizetype FStatementLimit;
    bool FOldRowsDeleted = false;  // without an ID: the pharmacy's central rows are gone
};

}  // namespace orvx::replication
