#pragma once

#include <QString>

#include "db/DMBaseUnit.h"
#include "db/FBQuery.h"

namespace orvx::replication {

// Makes the central table match the columns of an open pharmacy query: creates it when it
// does not exist (on a cluster with a primary key also without an ID column, see
// CreateTableSQL); otherwise adds each column it lacks (names compared trimmed and without
// regard to case; a failing ALTER TABLE is ignored). Existing columns are never changed.
// Returns whether the table existed. The lookups and the CREATE TABLE raise, as does an
// ALTER TABLE on a lost connection. The table and column names go into the statements
// quoted where the central server needs it (tableName itself unquoted).
bool SyncCentralTable(db::TDMBase& central, const db::TFBQuery& query, const QString& tableName);

}  // namespace orvx::replication
