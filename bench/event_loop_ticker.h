#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include "tk/interp.h"

namespace tarvelo::bench {

// A 5 ms timer on the Tk thread that records when it gets to run: the longest gap
// between its runs is the longest the event loop went without a turn.
struct EventLoopTicker {
    using Clock = std::chrono::steady_clock;

    tk::Interp& interp;
    std::vector<Clock::time_point> ticks{};
    bool running = true;

    void arm() {
        interp.after(std::chrono::milliseconds(5), [this] {
            ticks.push_back(Clock::now());
            if (running) {
                arm();
            }
        });
    }
    double longest_gap_ms() const {
        double longest = 0;
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            longest = std::max(
                longest,
                std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
        }
        return longest;
    }
};

}  // namespace tarvelo::bench
