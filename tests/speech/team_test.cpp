/*
 * Checks how a Team shares work: run() splits the indices 0 to count - 1 into ranges, gives them
 * to the caller and the members, and returns or rethrows when all are done. The helpers turn a
 * per-index callable into the range callback and count the visits of each index. The tests then
 * look at coverage, thread placement, failures, nested and simultaneous runs, and thread priority.
 */
#include "speech/team.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarvelo::speech {
namespace {

using namespace std::chrono_literals;

// Runs `body(i)` for i < count on `team`.
template <class Body>
void run(Team& team, int count, const Body& body) {
    // `body` is passed by address as untyped context, which is good only because run() does not
    // return before the last range is done.
    team.run(count, &body, [](const void* context, int begin, int end) {
        for (int i = begin; i < end; ++i) {
            (*static_cast<const Body*>(context))(i);
        }
    });
}

// How many times each index ran.
std::vector<int> visits(Team& team, int count) {
    std::vector<std::atomic<int>> seen(count);
    run(team, count, [&](int i) { seen[i]++; });
    return std::vector<int>(seen.begin(), seen.end());
}

TEST(TeamTest, EveryIndexRunsOnceWhateverTheSizeAndCount) {
    for (const int size : {1, 2, 3, 4, 2, 1, 3}) {  // shrinking and growing again
        Team team;
        team.resize(size);
        for (const int count : {0, 1, 2, 3, 5, 1000}) {
            SCOPED_TRACE(testing::Message() << size << " threads, " << count << " indices");
            EXPECT_EQ(visits(team, count), std::vector<int>(count, 1));
        }
    }
}

TEST(TeamTest, TheCallerTakesTheFirstPartAndEachPartIsOneThread) {
    Team team;
    team.resize(4);
    std::mutex lock;
    std::map<int, std::thread::id> runner;
    run(team, 8, [&](int i) {
        std::lock_guard guard(lock);
        runner[i] = std::this_thread::get_id();
    });
    // Eight indices on four threads make the ranges 0-1, 2-3, 4-5 and 6-7.
    EXPECT_EQ(runner[0], std::this_thread::get_id());
    EXPECT_EQ(runner[1], std::this_thread::get_id());
    for (int i = 2; i < 8; i += 2) {
        EXPECT_EQ(runner[i], runner[i + 1]);
        EXPECT_NE(runner[i], std::this_thread::get_id());
    }
}

TEST(TeamTest, AFailingPartIsRethrownOnceEveryPartIsDoneAndTheNextRunIsClean) {
    Team team;
    team.resize(4);
    std::vector<std::atomic<bool>> done(4);
    const auto slow_or_failing = [&](int i) {
        // This part fails at once while the others sleep, so a rethrow that did not wait for them
        // would find their flags still false.
        if (i == 2) {
            throw std::runtime_error("part two failed");
        }
        std::this_thread::sleep_for(30ms);
        done[i] = true;
    };
    EXPECT_THROW(run(team, 4, slow_or_failing), std::runtime_error);
    EXPECT_TRUE(done[0] && done[1] && done[3]);
    EXPECT_EQ(visits(team, 100), std::vector<int>(100, 1));
}

TEST(TeamTest, ARunInsideAPartOrBesideAnotherStillCoversEveryIndex) {
    Team team;
    team.resize(4);
    std::vector<std::atomic<int>> inner(4 * 50);
    // Every part starts a second run on the team it is itself running on; each of the 4 * 50 cells
    // must end at 1.
    run(team, 4, [&](int i) { run(team, 50, [&](int j) { inner[i * 50 + j]++; }); });
    EXPECT_EQ(std::vector<int>(inner.begin(), inner.end()), std::vector<int>(inner.size(), 1));

    std::atomic<int> wrong{0};
    const auto caller = [&] {
        for (int round = 0; round < 200; ++round) {
            if (visits(team, 64) != std::vector<int>(64, 1)) {
                wrong++;
            }
        }
    };
    std::thread other(caller);
    caller();
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TeamTest, SleepingMembersWakeAndRunBelowTheCallersPriority) {
    Team team;
    team.resize(3);
    std::this_thread::sleep_for(50ms);  // far past the spinning: the members sleep
    std::mutex lock;
    std::map<pid_t, int> nice;
    run(team, 3, [&](int) {
        const pid_t thread = gettid();
        const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
        std::lock_guard guard(lock);
        nice[thread] = value;
    });
    // Three different ids for three indices: the caller and both members took one each.
    ASSERT_EQ(nice.size(), 3u);
    for (const auto& [thread, value] : nice) {
        if (thread == gettid()) {
            // Expects the tests to be started at nice 0.
            EXPECT_EQ(value, 0);
        } else {
            EXPECT_GE(value, COMPUTE_NICE);
        }
    }
}

}  // namespace
}  // namespace tarvelo::speech
