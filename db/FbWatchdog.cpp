/*
 * Cancels Firebird calls that run past the timeout: the owner stamps each call in Enter and clears
 * the stamp in Leave, and the thread, holding the mutex, checks the stamp once a second and
 * cancels on the watched attachment.
 */
#include "db/FbWatchdog.h"

#include "db/FbApi.h"
#include "db/MonotonicMs.h"

namespace orvx::db {
namespace {

// How long a politely cancelled call may take to give up before the connection is closed.
constexpr long long kAbortGraceMs = 5000;

}  // namespace

TFbWatchdog::TFbWatchdog(std::chrono::seconds timeout)
    : FTimeout(timeout), FThread([this] { Loop(); }) {}

// Stops and joins the thread before dropping the attachment, so Loop never cancels on a released
// one.
TFbWatchdog::~TFbWatchdog() {
    {
        const std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
    Watch(nullptr);
}

void TFbWatchdog::Watch(Firebird::IAttachment* attachment) {
    const std::lock_guard lock(FMutex);
    // Taking the lock makes a swap wait for any cancel in progress, because Loop holds the mutex
    // while it cancels.
    if (FAttachment) {
        FAttachment->release();
    }
    FAttachment = attachment;
    if (FAttachment) {
        FAttachment->addRef();
    }
}

void TFbWatchdog::Enter() {
    FFired.store(false);
    FStartedMs.store(MonotonicMs(), std::memory_order_relaxed);
}

void TFbWatchdog::Cancel(int kind) {
    try {
        FbCall([&](Firebird::ThrowStatusWrapper* status) {
            FAttachment->cancelOperation(status, kind);
        });
    } catch (const EDatabaseError&) {
        // Nothing to cancel any more, or the connection is gone already.
    }
}

// Example with a 60 s timeout: a call stamped at 1000 ms is raised at the first wake at or after
// 61000 ms, say 61200. If its stamp is still there at the first wake at or after 66200 ms, it is
// aborted. A new Enter gives a new stamp, so each call gets its own pair of cancels.
void TFbWatchdog::Loop() {
    const long long timeoutMs = std::chrono::milliseconds(FTimeout).count();
    long long cancelledCall = 0;  // the start stamp of the call cancelled politely
    long long politeAt = 0;
    bool aborted = false;
    std::unique_lock lock(FMutex);
    while (!FStop) {
        FWake.wait_for(lock, std::chrono::seconds(1));
        const long long started = FStartedMs.load(std::memory_order_relaxed);
        if (FStop || started == 0 || FAttachment == nullptr) {
            continue;
        }
        const long long now = MonotonicMs();
        if (now - started < timeoutMs) {
            continue;
        }
        if (cancelledCall != started) {
            cancelledCall = started;
            politeAt = now;
            aborted = false;
            FFired.store(true);
            Cancel(fb_cancel_raise);
        } else if (!aborted && now - politeAt >= kAbortGraceMs) {
            aborted = true;
            Cancel(fb_cancel_abort);
        }
    }
}

}  // namespace orvx::db
