#pragma once

// The ways a table's pages travel (TTransferEngine::TCopyPath) side by side on one pharmacy
// table, and the write floor beside them: the same central statements alone, on one
// connection, with the texts built beforehand.

#include <QString>
#include <optional>

#include "bench/BenchSupport.h"

namespace orvx::bench {

enum class TPathKind { Sequential, Overlapped, TwoWriters, Floor };

// "sequential", "overlapped", "two-writers", "floor".
QString PathName(TPathKind kind);
// nullopt for another name.
std::optional<TPathKind> PathByName(const QString& name);
// TTransferEngine's copy path of the kind (not for the floor).
replication::TTransferEngine::TCopyPath EnginePath(TPathKind kind);

// Where the pharmacy of a measurement lives (pharmacy 1, its database in Folder).
struct TBenchPharmacy {
    QString Folder;  // with a trailing separator
    int Rows = 0;
    bool ThroughServer = false;
    // The central table holds the pharmacy's rows already (as on every night after the
    // first): each page deletes and inserts rows that are there. Otherwise each run begins
    // with an empty table.
    bool OldRows = false;
};

// In the child process: copies the pharmacy's table into the central table (emptied first
// unless OldRows) the kind's way and returns rows, seconds, read_s, text_s, write_s
// (TTransferEngine::Timings; for the floor only the statements), cpu_s (this process), rss_mb
// and the servers' measures of TServerActivity, all of the copy alone. Raises when a row is
// missing.
TMeasures MeasurePath(TPathKind kind, const TBenchPharmacy& pharmacy);

// The four ways, each in a process of its own, `rounds` times in turn (the order rotated
// each round), printed with their medians: rows/s, the ratio to the write floor of the same
// round, where the time went and the peak memory. Returns the program's way's median
// seconds (two writers); the central table is left complete. With OldRows, the table is
// filled first, unmeasured.
double ComparePaths(const TBenchPharmacy& pharmacy, int rounds);

}  // namespace orvx::bench
