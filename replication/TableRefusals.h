#pragma once

#include <vector>

#include "db/FBDataModule.h"
#include "db/FBQuery.h"
#include "replication/TableNames.h"

namespace orvx::replication {

// The tables that the replication refuses before it changes anything centrally; the transfer
// and the comparison of contents refuse the same ones.

// Fails the table when its ID repeats: each row replaces the central row of its ID, so two
// pharmacy rows of one ID would leave one central row (and two NULL IDs the same). Runs in
// the table's snapshot. A unique index on the ID leaves only NULLs to count.
void RequireIdentifyingIds(db::TFBDM& gateway, const TTableNames& names, const db::TFBQuery& table);

// Fails the table when a column is of a type that nothing can carry to the central database
// (ARRAY columns are left out of the read altogether).
void RequireCarriableColumns(const TTableNames& names, const std::vector<db::TFBField>& fields);

}  // namespace orvx::replication
