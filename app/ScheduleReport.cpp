/*
 * Formats the start and stop lines of the scheduled mode. The start line counts the stored tasks
 * and picks the next one due by minute of day, wrapping past midnight. The stop line names the
 * signal that stopped it and, when a replication was running, notes that it was interrupted.
 */
#include "app/ScheduleReport.h"

#include <QDir>
#include <csignal>

namespace orvx::app {
namespace {

// Seconds are dropped, so tasks and the clock compare by whole minute (0 to 1439).
int MinuteOfDay(const QTime& time) {
    return time.hour() * 60 + time.minute();
}

QString SignalName(int signalNumber) {
    switch (signalNumber) {
        case SIGTERM:
            return QStringLiteral("SIGTERM");
        case SIGINT:
            return QStringLiteral("SIGINT");
        case SIGHUP:
            return QStringLiteral("SIGHUP");
        default:
            // Any other signal is shown by its number.
            return QStringLiteral("сигнал %1").arg(signalNumber);
    }
}

}  // namespace

QString ScheduleStartLine(const tasks::TTaskStore& store, const QDateTime& now) {
    const QString file = QDir::toNativeSeparators(store.FileName());
    if (store.Count() == 0) {
        return QStringLiteral(
                   "Графикът започна: няма задачи в %1 (задачите се въвеждат в "
                   "прозореца на програмата).")
            .arg(file);
    }
    // The first task in the list among those whose minute comes soonest; the current
    // minute counts as now.
    const int nowMinute = MinuteOfDay(now.time());
    int next = 0;
    // A full day is longer than any wait the modulo can give, so the first task always takes its
    // place.
    int nextWait = 24 * 60;
    for (int i = 0; i < store.Count(); ++i) {
        // Adding a day before the modulo keeps the wait non-negative: at 23:50 (1430), a task at
        // 00:10 (10) waits (10 - 1430 + 1440) % 1440 = 20 minutes.
        const int wait = (MinuteOfDay(store.Items(i).TaskTime) - nowMinute + 24 * 60) % (24 * 60);
        // With a strict comparison, the earliest task in the list wins a tie.
        if (wait < nextWait) {
            next = i;
            nextWait = wait;
        }
    }
    const tasks::TTask& task = store.Items(next);
    // A wait that carries past midnight means tomorrow: 1430 + 20 = 1450 ≥ 1440. A task at the
    // current minute waits 0 and counts as today.
    const bool tomorrow = nowMinute + nextWait >= 24 * 60;
    const QString pharmacy = task.PharmID == tasks::TTask::kAllPharmacies
                                 ? QStringLiteral("всички аптеки")
                                 : QStringLiteral("аптека %1").arg(task.PharmID);
    return QStringLiteral("Графикът започна: %1 %2 от %3; следващата е в %4 %5, %6.")
        .arg(store.Count())
        .arg(store.Count() == 1 ? QStringLiteral("задача") : QStringLiteral("задачи"), file,
             task.TimeText(), tomorrow ? QStringLiteral("утре") : QStringLiteral("днес"), pharmacy);
}

QString ScheduleStopLine(int signalNumber, bool replicationInterrupted) {
    QString line = QStringLiteral("Графикът спря: получен %1.").arg(SignalName(signalNumber));
    if (replicationInterrupted) {
        line += QStringLiteral(
            " Репликацията, която течеше, спря веднага; изходът ѝ е в лога на грешките.");
    }
    return line;
}

}  // namespace orvx::app
