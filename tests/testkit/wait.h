#pragma once

#include <chrono>
#include <thread>

namespace tarvelo::testkit {

// How long a test waits for what should come at once: it bounds only a failure.
inline constexpr std::chrono::milliseconds DEADLINE{5000};

// Checks `condition` until it holds or `limit` has passed; returns its last answer.
// For states that announce themselves to nobody (a process gone from /proc, a file
// appearing): the check repeats every few milliseconds, the limit only bounds a failure.
template <typename Condition>
bool wait_until(Condition&& condition, std::chrono::milliseconds limit = DEADLINE) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tarvelo::testkit
