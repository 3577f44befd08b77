#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

namespace orvx::replication {

// Pages handed from the thread that reads a table to the one that writes it, at most
// `capacity` of them waiting, so that memory stays bounded however fast the reader is.
// The reader pushes and then closes the queue, or fails it with its exception; the writer
// pops until the end. A writer that gives up cancels the queue, which ends the reader's
// next push.
template <typename TPage>
class TPageQueue {
public:
    explicit TPageQueue(std::size_t capacity) : FCapacity(capacity) {}

    // Waits for room; false when the writer cancelled (the reader stops).
    bool Push(TPage page) {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [this] { return FCancelled || FPages.size() < FCapacity; });
        if (FCancelled) {
            return false;
        }
        FPages.push_back(std::move(page));
        FChanged.notify_all();
        return true;
    }
    // The reader is done.
    void Close() {
        const std::lock_guard lock(FMutex);
        FClosed = true;
        FChanged.notify_all();
    }
    // The reader failed: the writer gets its exception once the pages before it are taken.
    void Fail(std::exception_ptr error) {
        const std::lock_guard lock(FMutex);
        FError = std::move(error);
        FClosed = true;
        FChanged.notify_all();
    }
    // The writer gives up: the reader's pushes end, the pages waiting go.
    void Cancel() {
        const std::lock_guard lock(FMutex);
        FCancelled = true;
        FPages.clear();
        FChanged.notify_all();
    }
    // The next page; nullopt at the end. Raises the reader's exception.
    std::optional<TPage> Pop() {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [this] { return !FPages.empty() || FClosed; });
        if (!FPages.empty()) {
            TPage page = std::move(FPages.front());
            FPages.pop_front();
            FChanged.notify_all();
            return page;
        }
        if (FError) {
            std::rethrow_exception(FError);
        }
        return std::nullopt;
    }

private:
    const std::size_t FCapacity;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<TPage> FPages;
    std::exception_ptr FError;
    bool FClosed = false;
    bool FCancelled = false;
};

}  // namespace orvx::replication
