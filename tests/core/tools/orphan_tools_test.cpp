#include "core/tools/orphan_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/instance.h"
#include "platform/processes.h"
#include "support/child.h"
#include "testkit/processes.h"
#include "testkit/silent_port.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace tarvelo::core {
namespace {

namespace fs = std::filesystem;
using platform::InstanceId;

// The real yt-dlp, a Python script.
const fs::path YTDLP = "/usr/bin/yt-dlp";
using support::Child;

// The real ffmpeg, copied as the program's own copies would be; each runs until it
// is killed. The Child objects end and reap whatever is still running at the end.
class OrphanTools : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(tools);
        fs::create_directories(other);
        fs::create_directories(program_real);
        fs::create_directory_symlink(program_real, program_link);
        for (const auto& dir : {tools, other, program_real}) {
            fs::copy_file("/usr/bin/ffmpeg", dir / "ffmpeg");
        }
        for (const auto& dir : {tools, other}) {
            fs::copy_file(YTDLP, dir / "yt-dlp");
        }
    }

    pid_t start(const fs::path& ffmpeg, const std::string& marker) {
        support::ChildOptions options;
        options.argv = {
            ffmpeg.string(), "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f",
            "lavfi",         "-i",       "anullsrc",     "-f",        "null",  "-"};
        options.environment = {{platform::INSTANCE_VARIABLE, marker}};
        children.push_back(Child::spawn(options));
        const pid_t pid = children.back().pid();
        // Until its exec has finished the kernel shows an empty environment; a survivor
        // must survive on its merits, not because its marker was not visible yet.
        EXPECT_TRUE(testkit::wait_until([&] {
            return platform::read_process_env(pid, platform::INSTANCE_VARIABLE) == marker;
        }));
        return pid;
    }

    // The marker of a run that has ended: a process we started and reaped.
    static std::string ended_instance() {
        support::ChildOptions options;
        options.argv = {"sh", "-c", "read line"};
        options.stdin_pipe = true;
        Child child = Child::spawn(options);
        const InstanceId id{child.pid(), *platform::process_start_time(child.pid())};
        child.close_stdin();
        child.read_lines([](std::string_view, support::Stream) {});
        return platform::instance_marker(id);
    }

    // The marker of another instance that still runs.
    std::string running_instance() {
        support::ChildOptions options;
        options.argv = {"sleep", "30"};
        children.push_back(Child::spawn(options));
        const pid_t pid = children.back().pid();
        return platform::instance_marker({pid, *platform::process_start_time(pid)});
    }

    // yt-dlp as the program runs it: a Python script, here held on a local port that
    // accepts connections and never answers.
    pid_t start_ytdlp(const fs::path& ytdlp, const std::string& marker) {
        support::ChildOptions options;
        options.argv = {
            ytdlp.string(), "--ignore-config", "--no-cache-dir", "--socket-timeout", "60",
            "--",           port.url()};
        options.environment = {{platform::INSTANCE_VARIABLE, marker},
                               {"HOME", tmp.path().string()}};
        children.push_back(Child::spawn(options));
        const pid_t pid = children.back().pid();
        EXPECT_TRUE(testkit::wait_until([&] {
            return platform::read_process_env(pid, platform::INSTANCE_VARIABLE) == marker;
        }));
        return pid;
    }

    std::vector<fs::path> own_paths() const {
        return {tools / "ffmpeg", program_link / "ffmpeg", tools / "yt-dlp"};
    }

    testkit::SilentPort port;

    testkit::TempDir tmp;
    const fs::path tools = tmp / "data" / "tools";
    const fs::path other = tmp / "other";
    const fs::path program_real = tmp / "opt" / "tarvelo";
    const fs::path program_link = tmp / "program";
    std::vector<Child> children;
};

TEST_F(OrphanTools, OrphanOfOwnCopyIsEndedWhileForeignAndParentedOnesSurvive) {
    const std::string dead = ended_instance();
    const InstanceId self = *platform::this_instance();
    const std::string living = platform::instance_marker(self);
    const std::string reused_pid = platform::instance_marker({self.pid, self.start_time + 1});

    const std::vector<pid_t> leftovers = {
        start(tools / "ffmpeg", dead),
        start(program_real / "ffmpeg", dead),  // reached through the folder's link
        start(tools / "ffmpeg", reused_pid),
    };
    const std::vector<pid_t> survivors = {
        start(other / "ffmpeg", dead),                // another program's ffmpeg
        start("/usr/bin/ffmpeg", dead),               // the system's
        start(tools / "ffmpeg", living),              // our own recording
        start(tools / "ffmpeg", running_instance()),  // another instance's recording
        start(tools / "ffmpeg", ""),                  // no usable marker
        start(tools / "ffmpeg", "junk:1"),            // no usable marker
    };

    kill_orphaned_tools(own_paths());

    for (pid_t pid : leftovers) {
        EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_gone(pid); })) << pid;
    }
    for (pid_t pid : survivors) {
        EXPECT_FALSE(testkit::process_gone(pid)) << pid;
    }
}

// yt-dlp runs as its interpreter; the script it runs is what makes it ours.
TEST_F(OrphanTools, LeftoverYtdlpOfAnEndedRunIsEndedAndAForeignOneSurvives) {
    const std::string dead = ended_instance();
    const pid_t leftover = start_ytdlp(tools / "yt-dlp", dead);
    const std::vector<pid_t> survivors = {
        start_ytdlp(other / "yt-dlp", dead),  // another program's
        start_ytdlp(tools / "yt-dlp", platform::instance_marker(*platform::this_instance())),
    };

    kill_orphaned_tools(own_paths());

    EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_gone(leftover); }));
    for (pid_t pid : survivors) {
        EXPECT_FALSE(testkit::process_gone(pid)) << pid;
    }
}

TEST_F(OrphanTools, ReplacedCopyStillCountsAsOwn) {
    const pid_t old_copy = start(tools / "ffmpeg", ended_instance());
    // A tools update writes the new file beside the old one and renames it over.
    fs::copy_file("/usr/bin/ffmpeg", tools / "ffmpeg.new");
    fs::rename(tools / "ffmpeg.new", tools / "ffmpeg");
    ASSERT_TRUE(platform::read_process(old_copy)->exe->native().ends_with(" (deleted)"));

    kill_orphaned_tools(own_paths());

    EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_gone(old_copy); }));
}

TEST_F(OrphanTools, NothingToDoIsQuietAndHarmless) {
    const pid_t running = start(tools / "ffmpeg", ended_instance());
    kill_orphaned_tools({});
    kill_orphaned_tools({tmp / "missing" / "ffmpeg"});
    EXPECT_FALSE(testkit::process_gone(running));
}

}  // namespace
}  // namespace tarvelo::core
