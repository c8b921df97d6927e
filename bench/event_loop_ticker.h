#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tk/interp.h"

namespace tarvelo::bench {

// A 5 ms timer on the Tk thread that records when it gets to run: the longest gap
// between its runs is the longest the event loop went without a turn. Each tick also
// reads the thread's scheduler account, which tells a gap spent working on the Tk thread
// from one spent waiting for a processor.
struct EventLoopTicker {
    using Clock = std::chrono::steady_clock;

    // The Tk thread's time on a processor and waiting in the run queue, in ns.
    struct Account {
        unsigned long long running = 0;
        unsigned long long waiting = 0;
    };

    tk::Interp& interp;
    std::vector<Clock::time_point> ticks{};
    std::vector<Account> accounts{};
    bool running = true;

    void arm() {
        interp.after(std::chrono::milliseconds(5), [this] {
            tick();
            if (running) {
                arm();
            }
        });
    }
    // Records a turn now; arm() does so at each of its runs.
    void tick() {
        ticks.push_back(Clock::now());
        accounts.push_back(account());
    }
    double longest_gap_ms() const { return gap_ms(longest_gap_index()); }
    // When the longest gap began, in ms after the first tick: where to look for its cause.
    double longest_gap_start_ms() const {
        const std::size_t i = longest_gap_index();
        return i == 0 ? 0 : ms_between(ticks[0], ticks[i - 1]);
    }
    // Of the longest gap, the ms the Tk thread ran and the ms it waited for a processor.
    Account longest_gap_account_ms() const {
        const std::size_t i = longest_gap_index();
        if (i == 0)
            return {};
        return {(accounts[i].running - accounts[i - 1].running) / 1'000'000,
                (accounts[i].waiting - accounts[i - 1].waiting) / 1'000'000};
    }

    // The most the Tk thread itself ran between two turns, in ms, whatever else the
    // machine runs.
    double longest_busy_ms() const {
        double longest = 0;
        for (std::size_t i = 1; i < accounts.size(); ++i) {
            longest = std::max(longest, (accounts[i].running - accounts[i - 1].running) / 1e6);
        }
        return longest;
    }

  private:
    static Account account() {
        Account read;
        if (std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r")) {
            if (std::fscanf(file, "%llu %llu", &read.running, &read.waiting) != 2)
                read = {};
            std::fclose(file);
        }
        return read;
    }
    static double ms_between(Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    }
    double gap_ms(std::size_t i) const { return i == 0 ? 0 : ms_between(ticks[i - 1], ticks[i]); }
    // The tick that ended the longest gap; 0 with fewer than two ticks.
    std::size_t longest_gap_index() const {
        std::size_t longest = 0;
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            if (longest == 0 || gap_ms(i) > gap_ms(longest))
                longest = i;
        }
        return longest;
    }
};

}  // namespace tarvelo::bench
