#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Firebird {
class IAttachment;
}

namespace orvx::db {

// Cancels a call into the Firebird client library that has not returned for the timeout: a
// server that stops answering would otherwise block the program for ever. The cancel is
// polite first (the server ends the operation with an error and the connection stays);
// when the call still hangs a few seconds later (the server or the network is gone), the
// connection is closed on the client side, which ends the call at once. One thread per
// watchdog; it wakes once a second and does nothing while calls return.
class TFbWatchdog {
public:
    explicit TFbWatchdog(std::chrono::seconds timeout);
    ~TFbWatchdog();
    TFbWatchdog(const TFbWatchdog&) = delete;
    TFbWatchdog& operator=(const TFbWatchdog&) = delete;

    // The attachment to cancel on (referenced while watched); null for none.
    void Watch(Firebird::IAttachment* attachment);

    // Marks the start and the end of a watched call (one at a time, on the owner's thread).
    void Enter();
    void Leave() { FStartedMs.store(0, std::memory_order_relaxed); }
    // Whether the watchdog cancelled the call since the last Enter.
    bool Fired() const { return FFired.load(); }

    std::chrono::seconds Timeout() const { return FTimeout; }

private:
    void Loop();
    void Cancel(int kind);

    const std::chrono::seconds FTimeout;
    std::atomic<long long> FStartedMs{0};
    std::atomic<bool> FFired{false};
    std::mutex FMutex;  // guards FAttachment and FStop; held while cancelling
    std::condition_variable FWake;
    bool FStop = false;
    Firebird::IAttachment* FAttachment = nullptr;
    std::thread FThread;
};

}  // namespace orvx::db
