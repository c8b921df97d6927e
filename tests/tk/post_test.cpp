#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "fixture.h"
#include "tk/interp.h"

namespace tarvelo::tk::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(TkTest, PostsFromWorkersRunOnTheTkThreadInPerThreadOrder) {
    constexpr int WORKERS = 4;
    constexpr int POSTS = 300;
    const auto tk_thread = std::this_thread::get_id();
    std::vector<std::pair<int, int>> seen;  // touched on the Tk thread only
    bool off_thread = false;
    {
        std::vector<std::jthread> workers;
        for (int worker = 0; worker < WORKERS; ++worker) {
            workers.emplace_back([poster = interp.poster(), worker, tk_thread, &seen, &off_thread] {
                for (int i = 0; i < POSTS; ++i) {
                    const bool queued = poster.post([=, &seen, &off_thread] {
                        off_thread = off_thread || std::this_thread::get_id() != tk_thread;
                        seen.emplace_back(worker, i);
                    });
                    ASSERT_TRUE(queued);
                }
            });
        }
        ASSERT_TRUE(pump_until(
            interp, [&] { return seen.size() == WORKERS * POSTS; }, DEADLINE));
    }
    EXPECT_FALSE(off_thread);
    std::map<int, int> next;
    for (const auto& [worker, i] : seen) {
        ASSERT_EQ(i, next[worker]) << "worker " << worker;
        ++next[worker];
    }
}

TEST_F(TkTest, PostFromTheTkThreadRunsLaterNotInline) {
    std::vector<int> order;
    interp.post([&] { order.push_back(1); });
    interp.post([&] { order.push_back(2); });
    order.push_back(0);
    ASSERT_TRUE(pump_until(
        interp, [&] { return order.size() == 3; }, DEADLINE));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(TkTest, PostsDoNotRunInsideUpdateIdletasks) {
    bool ran = false;
    interp.post([&] { ran = true; });
    interp.call({"update", "idletasks"});
    EXPECT_FALSE(ran);
    ASSERT_TRUE(pump_until(
        interp, [&] { return ran; }, DEADLINE));
}

// Mapping a toplevel, Tk waits for the server's notice and services window events
// meanwhile; a post run there that destroyed the window crashed Tk.
TEST_F(TkTest, PostsDoNotRunInsideTkWaitingForAWindowToMap) {
    interp.call({"toplevel", ".mapped"});
    bool ran = false;
    interp.post([&] {
        ran = true;
        interp.call({"destroy", ".mapped"});
    });
    interp.call({"update", "idletasks"});  // maps .mapped
    EXPECT_FALSE(ran);
    ASSERT_TRUE(pump_until(
        interp, [&] { return ran; }, DEADLINE));
    EXPECT_FALSE(interp.call_bool({"winfo", "exists", ".mapped"}));
}

TEST_F(TkTest, AfterTheMainLoopPostsAreRefusedAndWaitingOnesDropped) {
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    bool ran = false;
    const Poster poster = interp.poster();
    interp.after(0ms, [&, held] {
        // Still waiting when the loop ends: dropped, never run.
        interp.post([held, &ran] { ran = true; });
        interp.call({"destroy", "."});
    });
    held.reset();
    interp.main_loop();
    EXPECT_TRUE(watch.expired());

    held = std::make_shared<int>(0);
    const std::weak_ptr<int> refused = held;
    std::thread([&poster, held = std::move(held), &ran]() mutable {
        EXPECT_FALSE(poster.post([held = std::move(held), &ran] { ran = true; }));
    }).join();
    EXPECT_TRUE(refused.expired());
    EXPECT_FALSE(ran);
}

TEST(PostLifetime, PosterOutlivesTheInterpAndIsRefused) {
    Poster poster;
    EXPECT_FALSE(poster.post([] {}));  // an empty Poster refuses too
    {
        Interp interp;
        poster = interp.poster();
        EXPECT_TRUE(poster.post([] {}));
    }
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    EXPECT_FALSE(poster.post([held] {}));
    held.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(PostLifetime, WorkersPostingWhileTheInterpEndsStopCleanly) {
    auto interp = std::make_unique<Interp>();
    auto token = std::make_shared<int>(0);  // every queued callable holds a copy
    std::atomic<int> run{0};
    std::vector<std::jthread> workers;
    for (int worker = 0; worker < 4; ++worker) {
        workers.emplace_back([poster = interp->poster(), token, &run] {
            while (poster.post([token, &run] { run.fetch_add(1); })) {
            }
        });
    }
    const bool flooded = pump_until(
        *interp, [&] { return run.load() > 1000; }, DEADLINE);
    // Whatever happened, the interpreter ends before the workers are joined: only its end
    // stops them, and a worker left posting would fill the memory.
    interp.reset();
    workers.clear();  // every worker has seen a refusal and returned
    EXPECT_TRUE(flooded);
    EXPECT_EQ(token.use_count(), 1) << "a posted callable was never destroyed";
}

}  // namespace
}  // namespace tarvelo::tk::testing
