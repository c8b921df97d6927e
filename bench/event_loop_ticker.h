#pragma once

#include <time.h>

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
    // The Tk thread's CPU time at each tick, in ms: apart from the wall-clock gaps, what
    // the thread itself worked between two turns, whatever else the machine runs.
    std::vector<double> thread_cpu_ms{};
    bool running = true;

    void arm() {
        interp.after(std::chrono::milliseconds(5), [this] {
            ticks.push_back(Clock::now());
            timespec cpu{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            thread_cpu_ms.push_back(cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6);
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
    double longest_busy_ms() const {
        double longest = 0;
        for (std::size_t i = 1; i < thread_cpu_ms.size(); ++i) {
            longest = std::max(longest, thread_cpu_ms[i] - thread_cpu_ms[i - 1]);
        }
        return longest;
    }
};

}  // namespace tarvelo::bench
