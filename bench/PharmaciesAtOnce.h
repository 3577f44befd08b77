#pragma once

// Several pharmacies copied at once, as the program runs them: each pharmacy its own
// TTransferEngine, central connection, pharmacy opener, claim, recording view and thread.

#include <QList>
#include <QString>

#include "bench/BenchSupport.h"
#include "bench/CopyPaths.h"

namespace orvx::bench {

// Pharmacies 1..Count, each in the folder "p<id>/" below Folder, of Rows rows each.
struct TPharmacySet {
    QString Folder;  // with a trailing separator
    int Count = 0;
    int Rows = 0;
    bool ThroughServer = false;
    TPathKind Path = TPathKind::TwoWriters;  // the engine's copy path (not the floor)
    bool OldRows = false;  // the central table holds their rows already (see TBenchPharmacy)

    QString FolderOf(int pharmId) const;
};

// Builds the pharmacies (each in a process of its own; their rows differ by pharmacy).
void BuildPharmacies(const TPharmacySet& set);

// In the child process: empties the central table (unless OldRows), runs every pharmacy
// (TTransferEngine::Run) with at most `atOnce` of them at a time, then checks that every pharmacy's
// central rows equal its own (their number, and TVerifyEngine). Returns seconds, rows,
// failed_tables, retries (transactions run again after a deadlock or a lock wait), missing_rows,
// unequal_pharmacies, verify_s, cpu_s, rss_mb and the servers' measures of TServerActivity
// (these of the copies alone, before the check) and the sums of the pharmacies' read_s,
// text_s, write_s and own_s (each pharmacy's time from start to end).
TMeasures RunPharmaciesAtOnce(const TPharmacySet& set, int atOnce);

// Each number of pharmacies at once in a process of its own, `rounds` times in turn,
// printed with their medians: the total time, rows/s, the ratio to one at a time, the
// failures and the check. With OldRows, the table is filled first, unmeasured. Returns false when a
// pharmacy failed or differs.
bool ComparePharmaciesAtOnce(const TPharmacySet& set, const QList<int>& levels, int rounds);

}  // namespace orvx::bench
