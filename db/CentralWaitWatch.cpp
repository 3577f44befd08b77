/*
 * Runs one watcher thread per watched connection and reports calls that have waited long. Enter
 * stamps the start of a call and Leave clears it to zero. The thread wakes periodically, and once
 * the stamped call has waited past the threshold (and again at each further whole multiple of it)
 * it opens a connection of its own to the node, asks about flow control and the call's state, and
 * passes the line to the activity log and the registered notice. The destructor sets the stop flag
 * under the mutex, wakes the thread and joins it.
 */
#include "db/CentralWaitWatch.h"

#include <algorithm>

#include "db/MonotonicMs.h"
#include "platform/Errors.h"
#include "platform/LogFiles.h"

namespace orvx::db {
namespace {

std::atomic<long long> gNoticeAfterMs{0};  // 0: the minute

// The threshold in milliseconds: the test value when it is positive, otherwise kNoticeAfter, which
// is 60 000 ms.
long long NoticeAfterMs() {
    const long long shortened = gNoticeAfterMs.load();
    return shortened > 0 ? shortened
                         : std::chrono::milliseconds(TCentralWaitWatch::kNoticeAfter).count();
}

std::mutex gNoticeMutex;
std::function<void(const QString&)> gNotice;

// The activity log is written first. The notice then runs under gNoticeMutex, so
// SetCentralWaitNotice cannot replace it mid-call; it runs on the watch's own thread.
void Tell(const QString& line) {
    platform::WriteActivityLog(line);
    const std::lock_guard lock(gNoticeMutex);
    if (gNotice) {
        gNotice(line);
    }
}

}  // namespace

void SetCentralWaitNotice(std::function<void(const QString&)> notice) {
    const std::lock_guard lock(gNoticeMutex);
    gNotice = std::move(notice);
}

void TCentralWaitWatch::SetNoticeAfterForTests(std::chrono::milliseconds after) {
    gNoticeAfterMs.store(after.count());
}

// FThread is declared last, so the thread starts only after every other member it reads has been
// built.
TCentralWaitWatch::TCentralWaitWatch(TCentralSettings probe, qint64 connectionId)
    : FProbe(std::move(probe)), FConnectionId(connectionId), FThread([this] { Loop(); }) {}

// FStop is set under the mutex so Loop, which checks it while holding the lock, cannot miss the
// wake. The join also waits for a Look in progress, whose timeouts are capped at 10 s each.
TCentralWaitWatch::~TCentralWaitWatch() {
    {
        const std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TCentralWaitWatch::Enter() {
    FStartedMs.store(MonotonicMs(), std::memory_order_relaxed);
}

void TCentralWaitWatch::Loop() {
    long long toldCall = 0;  // the start stamp of the call told about last
    long long toldAfter = 0;
    std::unique_lock lock(FMutex);
    while (!FStop) {
        const long long after = NoticeAfterMs();
        // The poll period is a quarter of the threshold, clamped to 50..1000 ms. With the minute,
        // 15 000 gives 1000 ms; with a test threshold of 100 ms, 25 gives 50 ms.
        FWake.wait_for(lock, std::chrono::milliseconds(std::clamp(after / 4, 50LL, 1000LL)));
        const long long started = FStartedMs.load(std::memory_order_relaxed);
        if (FStop || started == 0) {
            continue;
        }
        const long long waited = MonotonicMs() - started;
        // A new start stamp is a new call, so its first line comes only after one full threshold.
        if (toldCall != started) {
            toldCall = started;
            toldAfter = 0;
        }
        if (waited < toldAfter + after) {
            continue;
        }
        // Rounds down to a whole threshold. A call seen at 125 s with a 60 s threshold records 120
        // s, so the next line comes at 180 s, and multiples missed during a slow Look are skipped.
        toldAfter = waited - waited % after;
        // The lock is released while Look connects, so the destructor can set FStop without
        // waiting for it.
        lock.unlock();
        const QString line = Look(waited);
        // A call that ended while the node was looked at waits no more.
        if (FStartedMs.load(std::memory_order_relaxed) == started) {
            Tell(line);
        }
        lock.lock();
    }
}

// The line has two forms: "the node does not answer", with the connection error or exception text,
// or "the cluster is busy, the node answers". The second carries the state in parentheses: "flow
// control" when that status reads "true" or "ON", otherwise the call's PROCESSLIST state, or
// nothing when that is empty.
QString TCentralWaitWatch::Look(long long waitedMs) const {
    const QString seconds = QString::number(waitedMs / 1000);
    TCentralSettings settings = FProbe;
    settings.ConnectTimeout = std::min(settings.ConnectTimeout, 10);
    settings.ReadTimeout = std::min(settings.ReadTimeout, 10);
    settings.WriteTimeout = std::min(settings.WriteTimeout, 10);
    QString state;
    try {
        // The constructor keeps a connection failure in LastConnError instead of throwing, hence
        // the Connected check. The probe settings have WatchLongWaits off, so this connection
        // starts no watch of its own.
        TDMBase node(&settings);
        if (!node.Connected()) {
            return QStringLiteral(
                       "Централният сървър %1 не отговаря: записът чака отговор от %2 s (%3).")
                .arg(settings.ServerName, seconds, node.LastConnError());
        }
        const auto look = node.OpenQuery(
            QStringLiteral("SELECT (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                           "WHERE VARIABLE_NAME = 'WSREP_FLOW_CONTROL_ACTIVE'), (SELECT STATE "
                           "FROM information_schema.PROCESSLIST WHERE ID = %1)")
                .arg(FConnectionId));
        const QString flowControl = look->Value(0).toString();
        state = flowControl.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                        flowControl.compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0
                    ? QStringLiteral("flow control")
                    : look->Value(1).toString();
    } catch (const std::exception& e) {
        return QStringLiteral(
                   "Централният сървър %1 не отговаря: записът чака отговор от %2 s (%3).")
            .arg(settings.ServerName, seconds, ExceptionMessage(e));
    }
    return QStringLiteral(
               "Клъстерът от централни сървъри е зает: записът чака от %1 s%2. Сървърът %3 "
               "отговаря, връзката не е прекъсната.")
        .arg(seconds, state.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(state),
             settings.ServerName);
}

}  // namespace orvx::db
