/*
 * Checks the marker that ties a process to one run of the program, made of a pid and a start time
 * and carried in an environment variable. The tests cover setting it and passing it on to
 * descendants, turning it into text and back, and telling whether the run it names is still alive.
 */
#include "platform/instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/processes.h"
#include "support/child.h"
#include "testkit/scoped_env.h"
#include "testkit/wait.h"

namespace tarvelo::platform {
namespace {

TEST(Instance, MarkerNamesThisRunAndChildrenInheritIt) {
    testkit::ScopedEnv inherited(INSTANCE_VARIABLE, "1:2");  // from a run that started us
    mark_instance();
    const auto self = this_instance();
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pid, ::getpid());
    EXPECT_EQ(self->start_time, process_start_time(::getpid()));
    EXPECT_EQ(std::getenv(INSTANCE_VARIABLE), instance_marker(*self));

    support::ChildOptions options;
    // The shell prints the pid of its background sleep, then waits for it. The marker thus has to
    // pass through two processes to reach the sleep.
    options.argv = {"sh", "-c", "sleep 30 & echo $!; wait"};
    auto child = support::Child::spawn(options);
    pid_t grandchild = 0;
    while (grandchild == 0 && !child.read_lines_for(
                                  [&](std::string_view line, support::Stream) {
                                      grandchild = std::stoi(std::string(line));
                                  },
                                  std::chrono::milliseconds(10))) {
    }
    ASSERT_GT(grandchild, 0);
    // The kernel shows the environment only once the grandchild's exec has finished.
    EXPECT_TRUE(testkit::wait_until(
        [&] { return read_process_env(grandchild, INSTANCE_VARIABLE) == instance_marker(*self); }));
}

TEST(Instance, MarkerRoundTripsAndRejectsJunk) {
    const InstanceId id{4242, 987654321};
    EXPECT_EQ(instance_marker(id), "4242:987654321");
    EXPECT_EQ(parse_instance_marker("4242:987654321"), id);
    // Both numbers must be there with nothing around them, neither may carry a minus sign, and pid
    // 0 is refused.
    for (const char* junk : {"", "4242", "4242:", ":5", "x:5", "5:x", "1:2:3", "-1:5", "0:5",
                             " 1:2", "1:2 ", "1:-2"}) {
        SCOPED_TRACE(junk);
        EXPECT_EQ(parse_instance_marker(junk), std::nullopt);
    }
}

TEST(Instance, RunningMeansSamePidAndStartTime) {
    const auto self = *this_instance();
    EXPECT_TRUE(instance_running(self));
    // Pids are reused, so the same pid with another start time counts as a different process.
    EXPECT_FALSE(instance_running({self.pid, self.start_time + 1}));

    support::ChildOptions options;
    options.argv = {"true"};
    auto child = support::Child::spawn(options);
    // The start time is taken before the output is read to its end, because it can no longer be
    // looked up once the process is gone.
    const InstanceId ended{child.pid(), process_start_time(child.pid()).value_or(0)};
    child.read_lines([](std::string_view, support::Stream) {});
    EXPECT_FALSE(instance_running(ended));
}

}  // namespace
}  // namespace tarvelo::platform
