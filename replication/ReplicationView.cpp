/*
 * Turns rows done and a total into a bar percentage; 1 of 3 gives 33.
 */
#include "replication/ReplicationView.h"

namespace orvx::replication {

int ProgressPercent(qint64 done, qint64 total) {
    if (total == 0) {
        return done > 0 ? 100 : 0;
    }
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

}  // namespace orvx::replication
