#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "db/DMBaseUnit.h"

namespace orvx::db {

// Tells a cluster that makes a call wait apart from a server that is gone: when a call on a
// cluster connection (a commit waiting for certification while flow control holds the
// cluster, say) has waited a minute, and after every further minute, the watch looks at the
// node through a connection of its own and sends a line: the cluster is busy (with flow
// control, or the call's state on the server) while the node answers, the node does not
// answer otherwise. The lines go to the activity log and to the notice of
// SetCentralWaitNotice. One thread per watch; it does nothing while calls return.
class TCentralWaitWatch {
public:
    static constexpr std::chrono::seconds kNoticeAfter{60};

    // probe: the settings of a connection to the watched node alone; connectionId: the
    // server's id of the watched connection.
    TCentralWaitWatch(TCentralSettings probe, qint64 connectionId);
    ~TCentralWaitWatch();
    TCentralWaitWatch(const TCentralWaitWatch&) = delete;
    TCentralWaitWatch& operator=(const TCentralWaitWatch&) = delete;

    // The start and the end of a call (one at a time, on the owner's thread).
    void Enter();
    void Leave() { FStartedMs.store(0, std::memory_order_relaxed); }

    // The wait after which a call is told about (tests shorten the minute); zero restores it.
    static void SetNoticeAfterForTests(std::chrono::milliseconds after);

private:
    void Loop();
    // The line about a call that has waited this long.
    QString Look(long long waitedMs) const;

    const TCentralSettings FProbe;
    const qint64 FConnectionId;
    std::atomic<long long> FStartedMs{0};
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FThread;
};

// Where the watches' lines go besides the activity log, called on a watch's thread: the
// window queues them for its log pane, the headless commands print them at once. Null for
// the activity log alone.
void SetCentralWaitNotice(std::function<void(const QString&)> notice);

}  // namespace orvx::db
