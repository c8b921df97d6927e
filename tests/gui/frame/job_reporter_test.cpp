/*
 * Posts callables from worker threads through a JobReporter, then pumps the Tk interpreter on the
 * test's own thread to see which of them run and where. A LifetimeToken and a predicate say
 * whether the owner lives and the job is current; both can change between the post and the pump,
 * and it is their state at the pump that counts. The later tests send integers through a
 * LatestReportGate and look at the values that reach its callback.
 */
#include "gui/frame/job_reporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testkit/wait.h"
#include "tk/interp.h"
#include "tk/pump.h"

namespace tarvelo::gui {
namespace {

using namespace std::chrono_literals;

class JobReporterTest : public ::testing::Test {
  protected:
    JobReporterTest() { interp.call({"wm", "withdraw", "."}); }

    // Runs every post made so far, and the ones they make, in order.
    void drain() {
        bool done = false;
        // This marker queues behind what is already posted, so once it has run the earlier posts
        // have had their turn.
        interp.post([&] { done = true; });
        ASSERT_TRUE(tk::pump_until(
            interp, [&] { return done; }, testkit::DEADLINE));
    }

    tk::Interp interp;
};

TEST_F(JobReporterTest, PostsRunOnTheTkThreadOnlyWhileTheOwnerLivesAndTheJobIsCurrent) {
    struct Case {
        const char* name;
        bool owner_ended;
        bool current;
        bool runs;
    };
    const Case cases[] = {
        {"live and current", false, true, true},
        {"owner gone", true, true, false},
        {"job replaced", false, false, false},
    };
    const auto tk_thread = std::this_thread::get_id();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        LifetimeToken token;
        bool current = true;
        JobReporter reporter(interp, token.watch(), [&] { return current; });
        std::vector<std::thread::id> ran_on;
        // Joining here puts the post in the queue before the row's condition is applied below, so
        // a dropped post was dropped when its turn came, not refused when it was made.
        std::thread([&] {
            reporter.post([&] { ran_on.push_back(std::this_thread::get_id()); });
        }).join();
        if (row.owner_ended) {
            token.end();
        }
        current = row.current;
        drain();
        EXPECT_EQ(ran_on, row.runs ? std::vector{tk_thread} : std::vector<std::thread::id>{});
    }
}

TEST_F(JobReporterTest, AFloodOfReportsShowsFewAndAlwaysEndsOnTheNewest) {
    LifetimeToken token;
    JobReporter reporter(interp, token.watch(), {});
    std::vector<int> shown;
    LatestReportGate<int> gate(interp, reporter, 20ms, [&](const int& n) { shown.push_back(n); });
    constexpr int REPORTS = 20000;
    // Atomic because the worker sets it while the pumping thread reads it.
    std::atomic<bool> sent{false};
    std::thread worker([&] {
        for (int n = 1; n <= REPORTS; ++n) {
            gate.offer(n);
        }
        sent = true;
    });
    ASSERT_TRUE(tk::pump_until(
        interp, [&] { return sent && !shown.empty() && shown.back() == REPORTS; },
        testkit::DEADLINE));
    worker.join();
    // With showings 20 ms apart, 200 of them would take about 4 s, far longer than 20000 offers
    // need.
    EXPECT_LT(shown.size(), 200u);
    // Values may be skipped, but an older one must not follow a newer one.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
}

TEST_F(JobReporterTest, AGateOfAJobNoLongerCurrentShowsNothingMore) {
    LifetimeToken token;
    bool current = true;
    JobReporter reporter(interp, token.watch(), [&] { return current; });
    std::vector<int> shown;
    LatestReportGate<int> gate(interp, reporter, 10ms, [&](const int& n) { shown.push_back(n); });
    gate.offer(1);
    ASSERT_TRUE(tk::pump_until(
        interp, [&] { return shown.size() == 1; }, testkit::DEADLINE));
    current = false;
    gate.offer(2);
    // 60 ms is six of the gate's 10 ms intervals, time enough for a report kept by mistake to show
    // itself.
    const auto until = std::chrono::steady_clock::now() + 60ms;
    tk::pump_until(
        interp, [&] { return std::chrono::steady_clock::now() > until; }, 1s);
    EXPECT_EQ(shown, std::vector<int>{1});
}

}  // namespace
}  // namespace tarvelo::gui
