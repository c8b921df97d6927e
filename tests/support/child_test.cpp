/*
 * Starts real shell children and checks what Child does with their output, input, exit and
 * signals. Typically a test builds options with shell(), spawns, collects output in a handler
 * while a read call drives the child to its exit record, and then checks that record. read_until()
 * serves tests that must act in the middle, once the child has reported something. Many scripts
 * sleep for 30 seconds against a bound of 3, so a missed signal shows as a late end. The fixture
 * checks after each test that no child is left.
 */
#include "support/child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testkit/files.h"
#include "testkit/processes.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace tarvelo::support {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// `sh -c` takes the word after the script as $0, so the second "sh" fills that place and args[0]
// arrives as $1.
ChildOptions shell(std::string script, std::vector<std::string> args = {}) {
    ChildOptions options;
    options.argv = {"sh", "-c", std::move(script), "sh"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    return options;
}

struct Line {
    std::string text;
    Stream from;
    bool operator==(const Line&) const = default;
};

// GoogleTest prints lines through this when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << (line.from == Stream::out ? "out:" : "err:") << line.text;
}

// Text that is no number gives 0, which the tests treat as "no pid yet".
pid_t to_pid(std::string_view text) {
    pid_t pid = 0;
    std::from_chars(text.data(), text.data() + text.size(), pid);
    return pid;
}

// Reads in short slices until `done` holds; false when the child ended first or the
// limit passed.
template <typename Done>
bool read_until(Child& child, const Child::LineHandler& on_line, Done done,
                std::chrono::milliseconds limit = 5s) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        // read_lines_for() returns true once the child has ended. The last slice may have brought
        // the awaited line, so `done` is asked again on the way out.
        if (Clock::now() > deadline || child.read_lines_for(on_line, 10ms)) {
            return done();
        }
    }
    return true;
}

// Every test must leave no child of ours behind, reaped or not.
class ChildTest : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_TRUE(testkit::children_of(::getpid()).empty()); }
};

TEST_F(ChildTest, LinesEndAtLfCrLfAndCrAlsoAcrossReads) {
    // The child stops after "one\r" until we answer, so the LF of that CR LF pair
    // arrives in a read of its own.
    auto options = shell(R"(printf 'one\r'; read go; printf '\ntwo\r\n\r\n\nthree\rfour')");
    options.stdin_pipe = true;
    Child child = Child::spawn(options);
    std::vector<std::string> lines;
    const auto exit = child.read_lines([&](std::string_view line, Stream) {
        lines.emplace_back(line);
        // The handler must get "one" at its CR, before the LF is there: the child waits for this
        // answer, so a reader that held the line back would hang.
        if (line == "one") {
            EXPECT_TRUE(child.write_stdin("go\n"));
        }
    });
    EXPECT_TRUE(exit.succeeded());
    // The late LF adds no line. The two empty lines are the CR LF and the single LF after "two";
    // "four" counts without a line end.
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "", "three", "four"}));
}

TEST_F(ChildTest, RawBytesArriveAsWrittenLineEndsAndZerosIncluded) {
    Child child = Child::spawn(shell(R"(printf 'a\r\nb\0\rc\n'; printf 'e' >&2)"));
    std::string out, err;
    const auto exit = child.read_bytes(
        [&](std::string_view bytes, Stream from) { (from == Stream::out ? out : err) += bytes; });
    EXPECT_TRUE(exit.succeeded());
    // The length is given because the text holds a zero byte, where a string built from the
    // literal alone would end.
    EXPECT_EQ(out, std::string("a\r\nb\0\rc\n", 8));
    EXPECT_EQ(err, "e");
}

TEST_F(ChildTest, StreamsAreToldApartOrMergedInOrder) {
    const auto script = "echo a; echo b >&2; echo c";
    const auto read = [&](bool merge) {
        auto options = shell(script);
        options.merge_stderr = merge;
        Child child = Child::spawn(options);
        std::vector<Line> lines;
        child.read_lines([&](std::string_view text, Stream from) {
            lines.push_back({std::string(text), from});
        });
        return lines;
    };
    // Two pipes carry no order between them, so these lines are only counted. One merged pipe
    // keeps the order, and what came from stderr is then reported as out.
    const auto apart = read(false);
    EXPECT_EQ(std::count(apart.begin(), apart.end(), Line{"b", Stream::err}), 1);
    EXPECT_EQ(std::count(apart.begin(), apart.end(), Line{"a", Stream::out}), 1);
    EXPECT_EQ(read(true),
              (std::vector<Line>{{"a", Stream::out}, {"b", Stream::out}, {"c", Stream::out}}));
}

TEST_F(ChildTest, ExitRecordTellsCodeFromSignal) {
    struct Case {
        const char* script;
        ChildExit expected;
    };
    const Case cases[] = {
        {"exit 0", ChildExit{0, std::nullopt}},
        {"exit 3", ChildExit{3, std::nullopt}},
        {"kill -KILL $$", ChildExit{std::nullopt, SIGKILL}},
        {"kill -TERM $$", ChildExit{std::nullopt, SIGTERM}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(run(shell(c.script)).exit, c.expected);
    }
}

TEST_F(ChildTest, ArgumentsReachTheChildUntouched) {
    testkit::TempDir tmp;
    // Appears only if some shell runs one of the words instead of passing it on.
    const std::string marker = (tmp / "ran").string();
    const std::vector<std::string> words = {
        "two words",
        "'single'",
        "\"double\"",
        "$(touch " + marker + ")",
        "`touch " + marker + "`",
        "; touch " + marker,
        "a|b&&c>d",
        "*",
        "$HOME",
        "line\nbreak",
        "",
        "-n",
    };
    // A zero byte after each word keeps apart the words with line breaks and the empty one, as no
    // argument can hold a zero.
    const auto result = run(shell(R"(for a in "$@"; do printf '%s\0' "$a"; done)", words));
    std::string expected;
    for (const auto& word : words) {
        expected.append(word).push_back('\0');
    }
    EXPECT_EQ(result.out, expected);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ChildTest, MissingProgramIsReportedBeforeAnythingStarts) {
    // One bare name, looked up in PATH, and one full path: both must fail the same way, in spawn()
    // itself.
    for (const char* program : {"tarvelo-no-such-program", "/nonexistent/folder/yt-dlp"}) {
        SCOPED_TRACE(program);
        ChildOptions options;
        options.argv = {program, "--version"};
        try {
            Child::spawn(options);
            ADD_FAILURE() << "spawn succeeded";
        } catch (const ProgramNotFound& error) {
            EXPECT_EQ(error.what(), "Program not found: " + std::string(program));
            EXPECT_EQ(error.error_code(), ENOENT);
        }
    }
}

TEST_F(ChildTest, OtherStartFailuresCarryTheSystemReason) {
    testkit::TempDir tmp;
    const auto not_executable = tmp / "tool";
    testkit::write_file(not_executable, "#!/bin/sh\necho hi\n");
    ::chmod(not_executable.c_str(), 0644);
    struct Case {
        std::string program;
        std::optional<std::filesystem::path> working_dir;
        int error;
    };
    // The missing folder gives ENOENT as a missing program does, yet must not be reported as
    // ProgramNotFound.
    const Case cases[] = {
        {not_executable.string(), std::nullopt, EACCES},
        {tmp.path().string(), std::nullopt, EACCES},
        {"sh", tmp / "no-such-folder", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ChildOptions options;
        options.argv = {c.program};
        options.working_dir = c.working_dir;
        try {
            Child::spawn(options);
            ADD_FAILURE() << "spawn succeeded";
        } catch (const ProgramNotFound& error) {
            ADD_FAILURE() << error.what();
        } catch (const SpawnError& error) {
            EXPECT_EQ(error.error_code(), c.error);
            EXPECT_EQ(error.what(), "Could not start " + c.program + ": " + std::strerror(c.error));
        }
    }
}

TEST_F(ChildTest, EnvironmentAndWorkingFolderAreTheChildsOnly) {
    testkit::TempDir tmp;
    // `grep -c` must count one HOME: the new value replaces the inherited one rather than standing
    // beside it. `pwd -P` resolves links, hence the canonical path in the comparison.
    auto options =
        shell(R"(printf '%s|%s|' "$HOME" "$TARVELO_ADDRESS"; pwd -P; env | grep -c ^HOME=)");
    options.environment = {{"HOME", "/elsewhere"}, {"TARVELO_ADDRESS", "http://x/?a=1&b=$(2)"}};
    options.working_dir = tmp.path();
    const auto result = run(options);
    EXPECT_EQ(result.out, "/elsewhere|http://x/?a=1&b=$(2)|" +
                              std::filesystem::canonical(tmp.path()).string() + "\n1\n");
    EXPECT_EQ(std::getenv("TARVELO_ADDRESS"), nullptr);
}

// A file limit stops the write that would pass it and ends the child; files within it
// are written whole.
TEST_F(ChildTest, AFileLimitEndsAChildThatWritesPastIt) {
    testkit::TempDir tmp;
    const auto file = tmp.path() / "out";
    // The file holds 4096 bytes both times: the 4097th is refused. `exec` makes head the child
    // itself, so its SIGXFSZ is seen as a signal and not as an exit code of the shell.
    for (const auto& [bytes, fits] : {std::pair{4096, true}, std::pair{4097, false}}) {
        SCOPED_TRACE(bytes);
        auto options =
            shell(R"(exec head -c "$1" /dev/zero > "$2")", {std::to_string(bytes), file.string()});
        options.max_file_bytes = 4096;
        const auto result = run(options);
        EXPECT_EQ(result.exit.succeeded(), fits);
        EXPECT_EQ(std::filesystem::file_size(file), 4096u);
        EXPECT_EQ(result.exit.signal, fits ? std::nullopt : std::optional(SIGXFSZ));
    }
}

// A child must see only its three standard streams: a stray pipe end of another
// child would keep that child's output from ever ending.
TEST_F(ChildTest, ChildInheritsNoOtherDescriptor) {
    const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    // Below 3 the descriptor would pass for a standard stream and the check would prove nothing.
    ASSERT_GE(leaked, 3);
    // Its pipe ends are open in this process while the next child starts; they must not show up
    // there either.
    Child other = Child::spawn(shell("exec sleep 30"));
    // The glob's own descriptor on the folder is closed again before the loop runs.
    const auto result =
        run(shell(R"(for f in /proc/$$/fd/*; do [ -e "$f" ] && echo "${f##*/}"; done)"));
    ::close(leaked);
    EXPECT_EQ(result.out, "0\n1\n2\n");
}

TEST_F(ChildTest, TimeLimitEndsTheWholeGroup) {
    struct Case {
        const char* name;
        const char* script;
        std::chrono::milliseconds grace;
        std::optional<int> signal;
    };
    // In the second case the shell has exited by itself, but the sleep keeps the pipe open, so
    // reading goes on until the limit. In the third the ignored SIGTERM is inherited by the sleep;
    // only the SIGKILL at about 300 + 100 ms ends them.
    const Case cases[] = {
        {"leader waits", "sleep 30 & echo $!; wait", 5s, SIGTERM},
        {"leader gone, grandchild holds the pipe", "sleep 30 & echo $!", 5s, std::nullopt},
        {"group ignores SIGTERM", "trap '' TERM; sleep 30 & echo $!; wait", 100ms, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = shell(c.script);
        options.time_limit = 300ms;
        options.kill_grace = c.grace;
        const auto start = Clock::now();
        Child child = Child::spawn(options);
        pid_t grandchild = 0;
        const auto exit =
            child.read_lines([&](std::string_view line, Stream) { grandchild = to_pid(line); });
        // Below the 5 s grace of the first two cases: SIGTERM alone must have ended them.
        EXPECT_LT(Clock::now() - start, 3s);
        EXPECT_TRUE(exit.timed_out);
        EXPECT_FALSE(exit.succeeded());
        if (c.signal) {
            EXPECT_EQ(exit.signal, c.signal);
        }
        ASSERT_GT(grandchild, 0);
        EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_gone(grandchild); }));
    }
}

TEST_F(ChildTest, ReadingEndsEvenWhenAProcessThatLeftTheGroupHoldsThePipe) {
    // setsid gives the sleep a group of its own while it keeps the output pipe for 30 s, so
    // waiting for the end of the stream would take that long.
    auto options = shell("setsid sleep 30 & echo $!; wait");
    options.time_limit = 200ms;
    options.kill_grace = 100ms;
    const auto start = Clock::now();
    Child child = Child::spawn(options);
    pid_t escaped = 0;
    const auto exit =
        child.read_lines([&](std::string_view line, Stream) { escaped = to_pid(line); });
    // The guard matters: kill() on pid 0 would signal the group of the test itself.
    if (escaped > 0) {
        ::kill(escaped, SIGKILL);  // out of our group's reach by design
    }
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_TRUE(exit.timed_out);
}

TEST_F(ChildTest, TerminateFromAnotherThreadWhileReading) {
    Child child = Child::spawn(shell("echo ready; exec sleep 30"));
    std::thread canceller;
    const auto exit = child.read_lines([&](std::string_view line, Stream) {
        if (line == "ready") {
            // Started from the handler, so terminate() meets a read in progress.
            canceller = std::thread([&] { child.terminate(); });
        }
    });
    canceller.join();
    EXPECT_TRUE(exit.terminated);
    EXPECT_FALSE(exit.timed_out);
    EXPECT_EQ(exit.signal, SIGTERM);
}

// terminate() racing with a child's own exit and with the reaping must neither
// crash, hang, nor leave a zombie; it may or may not count as terminated.
TEST_F(ChildTest, TerminateRacingWithExitIsHarmless) {
    for (int round = 0; round < 100; ++round) {
        // Even rounds have output to read, odd ones only an exit, which moves the moment of the
        // race.
        Child child = Child::spawn(shell(round % 2 ? "exit 0" : "echo x"));
        std::atomic<bool> go{false};
        std::thread canceller([&] {
            // Spinning rather than sleeping starts terminate() as close as possible to the read.
            while (!go) {
            }
            child.terminate();
        });
        go = true;
        const auto exit = child.read_lines([](std::string_view, Stream) {});
        canceller.join();
        child.terminate();  // after the reaping: must be a no-op
        // Either the child's own exit or the SIGTERM won; any other signal would be wrong.
        EXPECT_TRUE(exit.exit_code || exit.signal == SIGTERM);
    }
    EXPECT_TRUE(testkit::zombie_children_of(::getpid()).empty());
}

TEST_F(ChildTest, PauseStopsTheWholeGroupUntilResumed) {
    Child child = Child::spawn(shell("sleep 30 & echo $!; wait"));
    pid_t grandchild = 0;
    ASSERT_TRUE(read_until(
        child, [&](std::string_view line, Stream) { grandchild = to_pid(line); },
        [&] { return grandchild > 0; }));
    EXPECT_TRUE(child.pause());
    // T is the state of a stopped process in /proc. It may be reached a little after pause()
    // returns, hence the wait.
    EXPECT_TRUE(testkit::wait_until([&] {
        return testkit::process_state(grandchild) == 'T' &&
               testkit::process_state(child.pid()) == 'T';
    }));
    EXPECT_TRUE(child.resume());
    EXPECT_TRUE(testkit::wait_until([&] {
        return testkit::process_state(grandchild) != 'T' &&
               testkit::process_state(child.pid()) != 'T';
    }));
    child.terminate();
    child.read_lines([](std::string_view, Stream) {});
    EXPECT_FALSE(child.pause());  // a reaped child is never signalled
    EXPECT_FALSE(child.resume());
}

// A stopped process keeps a SIGTERM pending until it is continued: ending a paused
// group must not have to wait for the SIGKILL after the grace.
TEST_F(ChildTest, PausedGroupStillEndsPromptly) {
    for (const bool by_time_limit : {false, true}) {
        SCOPED_TRACE(by_time_limit ? "time limit" : "terminate");
        auto options = shell("echo ready; sleep 30 & wait");
        // Longer than the 3 s allowed below, so a group that ended only by the SIGKILL after the
        // grace would fail the test.
        options.kill_grace = 10s;
        if (by_time_limit) {
            options.time_limit = 300ms;
        }
        const auto start = Clock::now();
        Child child = Child::spawn(options);
        bool ready = false;
        ASSERT_TRUE(read_until(
            child, [&](std::string_view line, Stream) { ready = line == "ready"; },
            [&] { return ready; }));
        child.pause();
        // The ending must meet a group that is really stopped; on a running one SIGTERM would work
        // at once and prove nothing.
        ASSERT_TRUE(
            testkit::wait_until([&] { return testkit::process_state(child.pid()) == 'T'; }));
        if (!by_time_limit) {
            child.terminate();
        }
        const auto exit = child.read_lines([](std::string_view, Stream) {});
        EXPECT_LT(Clock::now() - start, 3s);
        EXPECT_EQ(exit.signal, SIGTERM);
        EXPECT_EQ(exit.timed_out, by_time_limit);
        EXPECT_EQ(exit.terminated, !by_time_limit);
    }
}

TEST_F(ChildTest, StdinTakesWhatWeWriteAndItsEnd) {
    auto options = shell("cat; echo done");
    options.stdin_pipe = true;
    Child child = Child::spawn(options);
    std::vector<std::string> lines;
    const auto keep = [&](std::string_view line, Stream) { lines.emplace_back(line); };
    EXPECT_TRUE(child.write_stdin("q\n"));
    EXPECT_TRUE(read_until(child, keep, [&] { return !lines.empty(); }));
    EXPECT_FALSE(child.read_lines_for(keep, 20ms));  // cat waits for more
    // The end of input lets cat finish, and only then does the shell print "done".
    child.close_stdin();
    const auto exit = child.read_lines(keep);
    EXPECT_TRUE(exit.succeeded());
    EXPECT_EQ(lines, (std::vector<std::string>{"q", "done"}));
    EXPECT_FALSE(child.write_stdin("late"));
}

TEST_F(ChildTest, WritingToAChildThatStoppedReadingIsAFailureNotADeath) {
    // The child closes its own end of stdin and then says so, so the write below cannot come too
    // early.
    auto options = shell("exec 0<&-; echo closed; exec sleep 30");
    options.stdin_pipe = true;
    Child child = Child::spawn(options);
    bool closed = false;
    ASSERT_TRUE(read_until(
        child, [&](std::string_view line, Stream) { closed = line == "closed"; },
        [&] { return closed; }));
    // A big write would block on a live reader; with none it must fail at once.
    EXPECT_FALSE(child.write_stdin(std::string(1 << 20, 'x')));
    // A write to a pipe without a reader raises SIGPIPE; one left pending would strike as soon as
    // the signal is unblocked.
    sigset_t pending;
    ::sigpending(&pending);
    EXPECT_FALSE(::sigismember(&pending, SIGPIPE));
    child.terminate();
}

TEST_F(ChildTest, MuchOutputOnBothStreamsDoesNotStall) {
    // stderr first: a reader that waits for stdout to end would never see it end.
    constexpr std::size_t size = 4 << 20;
    // 4 MiB is far more than a pipe holds by default, so each writer blocks until its stream is
    // read.
    const std::string script = "head -c " + std::to_string(size) +
                               " /dev/zero | tr '\\0' e >&2; head -c " + std::to_string(size) +
                               " /dev/zero | tr '\\0' o";
    auto options = shell(script);
    // Turns a stall into a failed check instead of a hang.
    options.time_limit = 20s;
    const auto result = run(options);
    EXPECT_FALSE(result.exit.timed_out);
    EXPECT_TRUE(result.exit.succeeded());
    EXPECT_EQ(result.err, std::string(size, 'e'));
    EXPECT_EQ(result.out.size(), size);

    std::size_t out_lines = 0;
    std::size_t err_bytes = 0;
    Child child = Child::spawn(options);
    const auto exit = child.read_lines([&](std::string_view line, Stream from) {
        // The casts give both branches the same type.
        from == Stream::out ? void(++out_lines) : void(err_bytes += line.size());
    });
    EXPECT_TRUE(exit.succeeded());
    EXPECT_EQ(err_bytes, size);
    // Without a line end the whole 4 MiB count as one line, complete only when the stream ends.
    EXPECT_EQ(out_lines, 1u);
}

TEST_F(ChildTest, RunReturnsBothStreamsAndHonoursItsLimit) {
    const auto done = run(shell("echo out; echo err >&2; exit 2"));
    EXPECT_EQ(done.out, "out\n");
    EXPECT_EQ(done.err, "err\n");
    EXPECT_EQ(done.exit.exit_code, 2);

    auto options = shell("echo early; exec sleep 30");
    options.time_limit = 200ms;
    const auto start = Clock::now();
    const auto late = run(options);
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_TRUE(late.exit.timed_out);
    // What arrived before the limit is kept.
    EXPECT_EQ(late.out, "early\n");
}

TEST_F(ChildTest, NoChildOutlivesItsObjectWhateverHappened) {
    std::vector<pid_t> pids;
    {
        // Ended by the destructor alone, as nothing reads or terminates it.
        Child never_read = Child::spawn(shell("exec sleep 30"));
        pids.push_back(never_read.pid());
    }
    {
        Child finished_unread = Child::spawn(shell("sleep 30 & echo $!"));
        pids.push_back(finished_unread.pid());
        pid_t grandchild = 0;
        try {
            finished_unread.read_lines([&](std::string_view line, Stream) {
                grandchild = to_pid(line);
                // The exception cuts read_lines() short; the destructor must still clear the whole
                // group, the grandchild included.
                throw std::runtime_error("handler gave up");
            });
        } catch (const std::runtime_error&) {
        }
        ASSERT_GT(grandchild, 0);
        pids.push_back(grandchild);
    }
    Child moved_over = Child::spawn(shell("exec sleep 30"));
    pids.push_back(moved_over.pid());
    // Assigning over a live child must end the old one; its pid is already in the list.
    moved_over = Child::spawn(shell("exit 0"));
    moved_over.read_lines([](std::string_view, Stream) {});

    for (pid_t pid : pids) {
        EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_gone(pid); })) << pid;
    }
    EXPECT_TRUE(testkit::zombie_children_of(::getpid()).empty());
}

}  // namespace
}  // namespace tarvelo::support
