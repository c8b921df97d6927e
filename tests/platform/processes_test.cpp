/*
 * Checks the reading, listing and ending of processes on live children and on the test process
 * itself. The start helper spawns a sleep and returns once its environment can be read, so the
 * tests see the new program and not the moment before its exec. Processes are identified by pid
 * together with start time, which guards end_process against a reused pid.
 */
#include "platform/processes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support/child.h"
#include "support/program_lookup.h"
#include "testkit/processes.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace tarvelo::platform {
namespace {

namespace fs = std::filesystem;
using support::Child;
using support::ChildOptions;

// Returns once the child's exec has finished: until then the kernel shows an empty
// environment for it.
Child start(const fs::path& program, std::vector<std::pair<std::string, std::string>> env = {}) {
    ChildOptions options;
    options.argv = {program.string(), "30"};
    options.environment = std::move(env);
    // Added to whatever the test asked for, so there is always one known variable for the wait
    // below to look for.
    options.environment.emplace_back("TARVELO_STARTED", "1");
    Child child = Child::spawn(options);
    EXPECT_TRUE(testkit::wait_until(
        [&] { return read_process_env(child.pid(), "TARVELO_STARTED").has_value(); }));
    return child;
}

// Links are resolved because the kernel reports the real file as a process's executable, and the
// tests compare against that.
const fs::path& sleep_program() {
    static const fs::path path = fs::canonical(*support::find_program("sleep"));
    return path;
}

TEST(Processes, ReadsOurChildAsTheListingShowsIt) {
    // A command name with blanks and parentheses must not shift the fields after it.
    testkit::TempDir tmp;
    // The kernel writes this command as "(a) (b c)" in the stat line, so a parser that stopped at
    // the first closing parenthesis would misread what follows.
    const auto odd = tmp / "a) (b c";
    fs::copy_file(sleep_program(), odd);
    for (const auto& program : {sleep_program(), odd}) {
        SCOPED_TRACE(program);
        Child child = start(program);
        const auto info = read_process(child.pid());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->pid, child.pid());
        EXPECT_EQ(info->parent_pid, ::getpid());
        EXPECT_EQ(info->uid, ::getuid());
        EXPECT_EQ(info->exe, fs::canonical(program));
        EXPECT_GT(info->start_time, 0u);
        EXPECT_EQ(process_start_time(child.pid()), info->start_time);

        const auto all = list_processes();
        const auto listed = std::find_if(all.begin(), all.end(),
                                         [&](const auto& p) { return p.pid == child.pid(); });
        ASSERT_NE(listed, all.end());
        EXPECT_EQ(listed->start_time, info->start_time);
        EXPECT_EQ(listed->exe, info->exe);
    }
}

TEST(Processes, ListingSkipsNothingItCanRead) {
    const auto all = list_processes();
    // Pid 1 usually belongs to another user, so a process must be listed even when some of its
    // details are closed to us.
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const auto& p) { return p.pid == 1; }));
    EXPECT_TRUE(
        std::any_of(all.begin(), all.end(), [](const auto& p) { return p.pid == ::getpid(); }));
}

TEST(Processes, ReadsOneVariableOfAnotherProcess) {
    // TARVELO_A is a prefix of TARVELO_AB, so names must match whole, and a value may hold "="
    // itself. A variable set to nothing reads as "", whereas an absent one gives nullopt.
    Child child = start(sleep_program(),
                        {{"TARVELO_A", "x=1;y"}, {"TARVELO_AB", "long"}, {"TARVELO_EMPTY", ""}});
    EXPECT_EQ(read_process_env(child.pid(), "TARVELO_A"), "x=1;y");
    EXPECT_EQ(read_process_env(child.pid(), "TARVELO_AB"), "long");
    EXPECT_EQ(read_process_env(child.pid(), "TARVELO_EMPTY"), "");
    EXPECT_EQ(read_process_env(child.pid(), "TARVELO"), std::nullopt);
    EXPECT_EQ(read_process_env(child.pid(), "TARVELO_MISSING"), std::nullopt);
}

TEST(Processes, AbsentProcessReadsAsNothing) {
    Child child = start(sleep_program());
    const pid_t pid = child.pid();
    child.terminate();
    // A terminated child keeps its entry in /proc until it has been waited for, so it is read to
    // its end before the lookups.
    child.read_lines([](std::string_view, support::Stream) {});
    EXPECT_EQ(read_process(pid), std::nullopt);
    EXPECT_EQ(process_start_time(pid), std::nullopt);
    EXPECT_EQ(read_process_env(pid, "PATH"), std::nullopt);
}

TEST(Processes, EndProcessChecksTheStartTimeFirst) {
    Child child = start(sleep_program());
    const auto start_time = *process_start_time(child.pid());
    // One tick off stands for a pid that has passed to another process: the call must refuse and
    // leave the child running. This has to come before the call that really ends it.
    EXPECT_FALSE(end_process(child.pid(), start_time + 1));
    EXPECT_FALSE(testkit::process_gone(child.pid()));
    EXPECT_TRUE(end_process(child.pid(), start_time));
    EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_gone(child.pid()); }));
}

}  // namespace
}  // namespace tarvelo::platform
