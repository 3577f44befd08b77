#pragma once

#include <chrono>

namespace orvx::db {

// Milliseconds of the steady clock, never 0 (which the watches keep for "no call").
inline long long MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() +
           1;
}

}  // namespace orvx::db
