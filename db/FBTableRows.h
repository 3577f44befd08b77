#pragma once

#include <QString>
#include <memory>

#include "db/FBDataModule.h"

namespace orvx::db {

// Whether a pharmacy table has text of a character set that WIN1251 may not hold (UTF8, say):
// such a table is read on a UTF8 connection (TFBDM::OpenUtf8Twin), since the server fails a
// fetch that it cannot convert to the connection's character set.
bool NeedsUtf8Reading(TFBDM& gateway, const QString& relationName);

// Opens the rows of a pharmacy table as the replication reads them, in the gateway's current
// transaction (its snapshot while there is one): "SELECT T.* FROM name T" when every column
// can travel as it is; otherwise the columns named one by one, with ARRAY columns left out
// (nothing can carry them). On a UTF8 connection the text columns are read as UTF-8 and
// described by their length in characters. relationName is the table's own name in the
// catalogue, tableSQL the name as a statement needs it. With a column name, only that column
// is read.
std::unique_ptr<TFBQuery> OpenTableRows(TFBDM& gateway, const QString& relationName,
                                        const QString& tableSQL, const QString& column = QString());

}  // namespace orvx::db
