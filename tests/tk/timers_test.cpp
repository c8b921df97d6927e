/*
 * Checks callbacks scheduled with after and after_idle: they wait for the event loop, run once,
 * and can be cancelled by id. pump_until and pump_idle turn the loop. Several tests follow the
 * life of a callable through a shared_ptr it captures: once the test drops its own copy, a
 * weak_ptr expires exactly when the last callable holding one is destroyed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "fixture.h"
#include "tk/interp.h"

namespace tarvelo::tk::testing {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

TEST_F(TkTest, TimersRunOnceInDueOrder) {
    std::vector<std::string> order;
    const auto start = std::chrono::steady_clock::now();
    auto late_at = start;
    interp.after(40ms, [&] {
        order.push_back("40ms");
        late_at = std::chrono::steady_clock::now();
    });
    interp.after(0ms, [&] { order.push_back("0ms"); });
    // A negative delay counts as due now, yet still runs after the 0ms timer that was registered
    // before it.
    interp.after(-5ms, [&] { order.push_back("negative"); });
    ASSERT_TRUE(pump_until(
        interp, [&] { return order.size() == 3; }, DEADLINE));
    EXPECT_THAT(order, ElementsAre("0ms", "negative", "40ms"));
    EXPECT_GE(late_at - start, 40ms);
    // Turns the loop again to catch a timer that would run twice.
    pump_idle(interp);
    EXPECT_EQ(order.size(), 3u);
}

TEST_F(TkTest, IdleCallbackRunsWhenTheLoopIsIdle) {
    int runs = 0;
    interp.after_idle([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    pump_idle(interp);
    // The second pass shows that the callback does not repeat.
    pump_idle(interp);
    EXPECT_EQ(runs, 1);
}

TEST_F(TkTest, CallableIsFreedAfterItRuns) {
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    interp.after(0ms, [held] {});
    interp.after_idle([held] {});
    held.reset();
    // Nothing has turned the loop yet, so the two waiting callables keep the value alive.
    EXPECT_FALSE(watch.expired());
    ASSERT_TRUE(pump_until(
        interp, [&] { return watch.expired(); }, DEADLINE));
}

TEST_F(TkTest, CancelledTimersNeverRunAndAreFreedAtOnce) {
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    bool ran = false;
    const TimerId timer = interp.after(10ms, [held, &ran] { ran = true; });
    const TimerId idle = interp.after_idle([held, &ran] { ran = true; });
    held.reset();
    interp.after_cancel(timer);
    interp.after_cancel(idle);
    // Checked before the loop turns, so the cancelling itself must have destroyed both callables.
    EXPECT_TRUE(watch.expired());
    bool later = false;
    // Due after the cancelled 10ms timer, so by the time it runs that one would have run too.
    interp.after(30ms, [&] { later = true; });
    ASSERT_TRUE(pump_until(
        interp, [&] { return later; }, DEADLINE));
    EXPECT_FALSE(ran);
}

TEST_F(TkTest, CancellingATimerThatRanOrItselfDoesNothing) {
    int runs = 0;
    TimerId self = 0;
    // The id is known only once after returns, so the callable captures self by reference. It runs
    // later from the loop, when self is already set.
    self = interp.after(0ms, [&] {
        ++runs;
        interp.after_cancel(self);
    });
    ASSERT_TRUE(pump_until(
        interp, [&] { return runs == 1; }, DEADLINE));
    interp.after_cancel(self);
    interp.after_cancel(987654);
    // A callable may start new timers.
    interp.after(0ms, [&] { interp.after(0ms, [&] { ++runs; }); });
    // runs was 1, so reaching 2 proves the inner timer ran.
    ASSERT_TRUE(pump_until(
        interp, [&] { return runs == 2; }, DEADLINE));
}

TEST(TimersLifetime, PendingTimersAreDroppedWithTheInterp) {
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    bool ran = false;
    {
        // The block ends the interpreter while both callbacks wait; held is dropped inside it, so
        // only they still own the value.
        Interp interp;
        interp.after(0ms, [held, &ran] { ran = true; });
        interp.after_idle([held, &ran] { ran = true; });
        held.reset();
    }
    EXPECT_TRUE(watch.expired());
    // The next interpreter's loop finds nothing of them.
    Interp next;
    pump_idle(next);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tarvelo::tk::testing
