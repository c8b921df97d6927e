#include "platform/detached_process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/processes.h"
#include "support/unique_fd.h"
#include "testkit/files.h"
#include "testkit/processes.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace tarvelo::platform {
namespace {

namespace fs = std::filesystem;

// The descriptors of a process and where each leads.
std::vector<std::string> descriptors_of(pid_t pid) {
    std::vector<std::string> found;
    const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : fs::directory_iterator(folder)) {
        found.push_back(entry.path().filename().string() + " " +
                        fs::read_symlink(entry.path()).string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(StartDetached, RunsInItsOwnSessionWithOnlyTheNullDevice) {
    testkit::TempDir dir("detached");
    // A descriptor of ours that would leak without close-on-exec.
    const support::UniqueFd leak(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leak);
    const auto sleep = fs::canonical("/bin/sleep");
    const pid_t pid =
        start_detached({.program = sleep, .argv = {"sleep", "600"}, .working_dir = dir.path()});
    const auto info = [pid] { return read_process(pid); };
    ASSERT_TRUE(testkit::wait_until([&] {
        const auto process = info();
        return process && process->exe == sleep;
    }));
    // The loader holds a library open for a moment after the exec.
    const std::vector<std::string> null_only = {"0 /dev/null", "1 /dev/null", "2 /dev/null"};
    EXPECT_TRUE(testkit::wait_until([&] { return descriptors_of(pid) == null_only; }))
        << ::testing::PrintToString(descriptors_of(pid));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), dir.path());
    // A session leader's session id is its own pid: field 6 of its stat.
    std::istringstream stat(testkit::read_file("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    for (int i = 0; i < 6; ++i) {
        stat >> field;
    }
    EXPECT_EQ(field, std::to_string(pid));

    ASSERT_TRUE(end_process(pid, info()->start_time));
    // Reaped by our own thread: no zombie stays.
    EXPECT_TRUE(testkit::wait_until([&] { return !testkit::process_state(pid); }));
}

TEST(StartDetached, AProgramThatCannotStartThrowsWithTheReason) {
    try {
        start_detached({.program = "/nonexistent/program", .argv = {"program"}, .working_dir = {}});
        ADD_FAILURE() << "started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
        EXPECT_THAT(error.what(), ::testing::HasSubstr("/nonexistent/program"));
    }
}

}  // namespace
}  // namespace tarvelo::platform
