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

// Writes the rows of one pharmacy table into its central table: each row replaces its
// central counterpart (the keyed delete, then the insert) in one transaction, so that a
// row the server rejects keeps its old central copy. A table without an ID column has its
// pharmacy's central rows deleted once, in the transaction of its first row. An insert that
// raises a warning (a value rounded or cut) is a rejected row.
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

private:
    void WriteRow(const TRowTexts& row);

    db::TDMBase& FCentral;
    TInsertBuilder FInsert;
    TDeleteTemplate FDelete;
    int FIdIndex;
    bool FOldRowsDeleted = false;  // without an ID: the pharmacy's central rows are gone
};

}  // namespace orvx::replication
