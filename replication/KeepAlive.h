#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <utility>

namespace orvx::replication {

// Runs work on a thread of its own while the calling thread calls keepAlive every 20 ms (a
// window goes on serving its events through it), then returns the work's result or raises
// its failure. For a single long call of a run (the count of a big pharmacy table) on a
// connection that nothing else uses meanwhile.
template <typename TWork>
auto WhileKeptAlive(TWork&& work, const std::function<void()>& keepAlive) -> decltype(work()) {
    auto result = std::async(std::launch::async, std::forward<TWork>(work));
    while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        keepAlive();
    }
    return result.get();
}

}  // namespace orvx::replication
