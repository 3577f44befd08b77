#pragma once

#include <QString>
#include <QStringList>

#include "db/DMBaseUnit.h"
#include "db/FBDataModule.h"
#include "replication/PharmacyRun.h"
#include "replication/ReplicationView.h"

namespace orvx::replication {

enum class TCheckVerdict { Equal, Mismatch, Corrected };

struct TCheckOutcome {
    int Mismatches = 0;    // tables whose counts still differ
    int FailedTables = 0;  // tables whose check raised
    bool Refused = false;  // another run holds the pharmacy: nothing was checked
    bool Succeeded() const { return Mismatches == 0 && FailedTables == 0 && !Refused; }
};

// The check of a pharmacy's row counts, table by table, against its central rows: one
// verdict line per table, and the one correction: when the pharmacy table is empty, the
// pharmacy's central rows are deleted. It holds the pharmacy's claim for its whole run, as a
// transfer does, and first finishes a replacement that a run left in its switch. On a cluster
// its reads see every transaction committed through any node before them. Writes nothing to
// the error log.
class TCheckEngine {
public:
    TCheckEngine(db::TDMBase& central, IReplicationView& view, TPharmacyOpener opener);

    // The loop over the tables (TTableLoop, without a second attempt); a failing table's
    // message is its only line.
    TCheckOutcome CheckTables(const QStringList& tables, const TPharmacyAddress& address);
    // Checks and, where due, corrects one table; raises on failure.
    TCheckVerdict CheckTable(const QString& tableName, db::TFBDM& gateway, int pharmId);

private:
    db::TDMBase& FCentral;
    IReplicationView& FView;
    TPharmacyOpener FOpener;
};

}  // namespace orvx::replication
