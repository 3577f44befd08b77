#pragma once

#include <QString>

#include "db/DMBaseUnit.h"
#include "db/FBDataModule.h"

namespace orvx::replication {

// The names of one replicated table, resolved once and used by every statement on it.
struct TTableNames {
    QString Listed;       // the REPL_TABLES name without trailing blanks; the central table
    QString Pharmacy;     // the table's own name in the pharmacy's catalogue
    QString PharmacySQL;  // Pharmacy for a pharmacy statement (double quotes where needed)
    QString CentralSQL;   // Listed for a central statement (backticks where needed)
};

// Resolves a name of REPL_TABLES for the transfer, the check and the scheduled worker:
// trailing blanks are removed; PHARMACY, PHARMACY_SETTINGS and the claims and stages of
// the runs, the program's own central tables, are refused; the pharmacy's table is found in
// its catalogue (RDB$RELATIONS) by the exact name, else ignoring letter case; both names are
// quoted where they need it.
// Raises with a clear message when the name cannot be used. (Whether the central table
// exists is the caller's first test.)
TTableNames ResolveTableNames(db::TDMBase& central, db::TFBDM& pharmacy, const QString& listedName);

// A name for a pharmacy statement: as it is when it is a plain upper-case identifier that
// the server takes unquoted, otherwise in double quotes (which keep its letter case).
QString PharmacyIdentifier(db::TFBDM& pharmacy, const QString& name);

// A name read from REPL_TABLES without the trailing blanks of a CHAR column.
QString ListedTableName(const QString& name);

}  // namespace orvx::replication
