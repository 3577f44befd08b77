#pragma once

#include <QString>
#include <memory>

#include "db/FBDataModule.h"

namespace orvx::db {

// Opens the rows of a pharmacy table as the replication reads them, in the gateway's
// current transaction (its snapshot while there is one): "SELECT T.* FROM name T" when every
// column can travel as it is; otherwise the columns named one by one, with ARRAY columns
// left out (nothing can carry them) and text of a character set other than WIN1251, NONE,
// OCTETS or ASCII selected as its UTF-8 bytes and read as text, so that a character WIN1251
// lacks never fails the fetch. relationName is the table's own name in the catalogue,
// tableSQL the name as a statement needs it. With a column name, only that column is read.
std::unique_ptr<TFBQuery> OpenTableRows(TFBDM& gateway, const QString& relationName,
                                        const QString& tableSQL, const QString& column = QString());

}  // namespace orvx::db
