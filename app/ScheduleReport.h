#pragma once

#include <QDateTime>
#include <QString>

#include "tasks/TaskStore.h"

namespace orvx::app {

// The line --schedule prints when it starts: how many tasks it read from which file and
// which task is due next (its time, today or tomorrow, and its pharmacy), or that there are
// none.
QString ScheduleStartLine(const tasks::TTaskStore& store, const QDateTime& now);

// The line --schedule prints when it stops: the signal that stopped it and, when a
// replication was running, that it was interrupted (its outcome is logged as a failure).
QString ScheduleStopLine(int signalNumber, bool replicationInterrupted);

}  // namespace orvx::app
