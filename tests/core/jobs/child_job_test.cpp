/*
 * Runs real child processes through the job code and checks how each one ends, what it hands on
 * and what it leaves behind. Jobs run in one of two ways: run_child_job() blocks the test until
 * the outcome is known, while start() uses a worker and delivers the outcome through a future that
 * outcome_of() collects. Tests that act on a running job first wait for a line of its output,
 * because that proves the script has got far enough. Many of them finish by checking that this
 * process has no children left. Timings are polled against deadlines, so a slow machine delays a
 * test rather than failing it.
 */
#include "core/jobs/child_job.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/processes.h"
#include "testkit/silent_port.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace tarvelo::core::jobs {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ChildJobSpec shell(std::string script) {
    ChildJobSpec spec;
    // The name shown at the start of failure messages, as in "sh ended with exit code 3."
    spec.name = "sh";
    spec.argv = {"sh", "-c", std::move(script)};
    return spec;
}

// Gives 0 when the text does not begin with a number, since from_chars then leaves the value
// untouched. Callers check for a positive result before they use it as a process.
pid_t to_pid(std::string_view text) {
    pid_t pid = 0;
    std::from_chars(text.data(), text.data() + text.size(), pid);
    return pid;
}

// Lines a job hands on, readable from the test thread while the job runs.
struct Lines {
    std::mutex mutex;
    std::vector<std::string> texts;

    std::function<void(const JobLine&)> handler() {
        // The handler keeps a pointer to this object, so a Lines has to outlive the job. The tests
        // declare it before the job for that reason.
        return [this](const JobLine& line) {
            std::lock_guard lock(mutex);
            texts.emplace_back(line.text);
        };
    }
    std::optional<std::string> first() {
        // Returns a copy made under the lock, because the job may add a line at any moment and
        // move the stored strings.
        std::lock_guard lock(mutex);
        return texts.empty() ? std::nullopt : std::optional(texts.front());
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return texts;
    }
};

// Runs the job described on its own worker and waits for the one outcome.
struct Started {
    std::shared_ptr<ChildJob> job;
    std::future<JobOutcome> outcome;
    // Shared with the callback, which must have a valid counter even when this struct has been
    // moved.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
};

Started start(ChildJobSpec spec) {
    // A promise can be moved but not copied, while the callback has to be copyable to fit in a
    // std::function; the shared pointer bridges the two.
    auto promise = std::make_shared<std::promise<JobOutcome>>();
    Started started;
    // Taken before the job starts, because a short job can report its outcome before
    // ChildJob::start() has returned.
    started.outcome = promise->get_future();
    started.job = ChildJob::start(std::move(spec),
                                  [promise, calls = started.calls](const JobOutcome& outcome) {
                                      // A second set_value() would throw on the worker. Extra
                                      // calls are just counted here, and outcome_of() turns them
                                      // into a failed check.
                                      if (++*calls == 1) {
                                          promise->set_value(outcome);
                                      }
                                  });
    return started;
}

// Call it once for each job, since get() uses up the future.
JobOutcome outcome_of(Started& started) {
    EXPECT_EQ(started.outcome.wait_for(testkit::DEADLINE), std::future_status::ready);
    JobOutcome outcome = started.outcome.get();
    // Joined before the count is read: with the worker finished, no late second call can slip in
    // after the check.
    started.job->join();
    EXPECT_EQ(*started.calls, 1);
    return outcome;
}

// Looks at direct children of the test process, and polls because an ended child can stay visible
// for a moment. Grandchildren need a check of their own.
void expect_nothing_left() {
    EXPECT_TRUE(testkit::wait_until([] { return testkit::children_of(::getpid()).empty(); }));
}

// One way for a child to end. At most one of exit_code and signal is set, and neither is when the
// program could not be started.
struct EndCase {
    const char* name;
    std::vector<std::string> argv;
    std::optional<std::chrono::milliseconds> stall_limit;
    std::optional<std::chrono::milliseconds> time_limit;
    JobEnd end;
    JobFailure failure;
    std::optional<int> exit_code;
    std::optional<int> signal;
    const char* message_part;
};

// In the stall row the shell prints once and then waits in silence, so the 200 ms limit ends it
// and is reported as 0.2 seconds. In the overall row a line comes about every 0.02 seconds, far
// inside the stall limit of 1 second, so it is the 300 ms limit that stops it.
const EndCase END_CASES[] = {
    {"exit 0", {"sh", "-c", "echo hello"}, {}, {}, JobEnd::done, JobFailure::none, 0, {}, ""},
    {"exit 3",
     {"sh", "-c", "exit 3"},
     {},
     {},
     JobEnd::failed,
     JobFailure::exit_code,
     3,
     {},
     "sh ended with exit code 3."},
    {"missing program",
     {"/nonexistent/tarvelo-no-such-program"},
     {},
     {},
     JobEnd::failed,
     JobFailure::not_found,
     {},
     {},
     "Program not found"},
    {"killed by a signal",
     {"sh", "-c", "kill -9 $$"},
     {},
     {},
     JobEnd::failed,
     JobFailure::signal,
     {},
     SIGKILL,
     "sh was ended by signal 9."},
    {"stall",
     {"sh", "-c", "echo started; sleep 30 & wait"},
     200ms,
     {},
     JobEnd::failed,
     JobFailure::stalled,
     {},
     SIGTERM,
     "sh wrote nothing for 0.2 seconds and was stopped."},
    {"overall limit",
     {"sh", "-c", "while :; do echo tick; sleep 0.02; done"},
     1s,
     300ms,
     JobEnd::failed,
     JobFailure::timed_out,
     {},
     SIGTERM,
     "sh ran longer than 0.3 seconds and was stopped."},
};

TEST(ChildJob, EveryEndingGivesExactlyOneOutcome) {
    // Both ways of running must give the same outcome for every row, so the table runs twice.
    for (const bool on_own_worker : {false, true}) {
        for (const auto& row : END_CASES) {
            SCOPED_TRACE(std::string(row.name) + (on_own_worker ? " (async)" : " (blocking)"));
            ChildJobSpec spec{.name = "sh", .argv = row.argv};
            spec.stall_limit = row.stall_limit;
            spec.time_limit = row.time_limit;
            // Long enough for a loaded machine to let the child act on its SIGTERM.
            spec.kill_grace = 3s;
            JobOutcome outcome;
            if (on_own_worker) {
                Started started = start(spec);
                outcome = outcome_of(started);
            } else {
                JobControl control;
                outcome = run_child_job(spec, control);
            }
            EXPECT_EQ(outcome.end, row.end);
            EXPECT_EQ(outcome.failure, row.failure);
            EXPECT_EQ(outcome.exit_code, row.exit_code);
            EXPECT_EQ(outcome.signal, row.signal);
            // For the successful row the part is empty, which is found in any text; the next check
            // is the one that requires an empty message there.
            EXPECT_NE(outcome.message.find(row.message_part), std::string::npos) << outcome.message;
            EXPECT_EQ(outcome.message.empty(), row.end == JobEnd::done);
            // Checked after each row, so that a leftover child is blamed on the case that caused
            // it.
            expect_nothing_left();
        }
    }
}

TEST(ChildJob, FailureKeepsTheLastLinesOfStderr) {
    // Of the five error lines the last three are kept. The progress line went to stdout and is not
    // part of the tail.
    auto spec = shell("echo progress; for i in 1 2 3 4 5; do echo error$i >&2; done; exit 2");
    spec.tail_lines = 3;
    JobControl control;
    const JobOutcome outcome = run_child_job(spec, control);
    EXPECT_EQ(outcome.end, JobEnd::failed);
    EXPECT_EQ(outcome.tail, (std::vector<std::string>{"error3", "error4", "error5"}));
}

TEST(ChildJob, CancelBeforeTheSpawnStartsNothing) {
    testkit::TempDir dir;
    JobControl control;
    control.cancel();
    for (int run = 0; run < 2; ++run) {  // one control stops every later job too
        const auto outcome =
            run_child_job(shell("touch '" + (dir / "ran").string() + "'"), control);
        EXPECT_TRUE(outcome.cancelled());
        EXPECT_EQ(outcome.elapsed, 0ms);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

TEST(ChildJob, CancelMidRunEndsTheWholeGroup) {
    Lines lines;
    // The shell prints the process number of its background sleep and then waits. That gives the
    // test a grandchild to watch, which would live for 30 seconds if just the shell were ended.
    auto spec = shell("sleep 30 & echo $!; wait");
    spec.on_line = lines.handler();
    Started started = start(spec);
    // Once the line is here, the grandchild exists and its number can be read.
    ASSERT_TRUE(testkit::wait_until([&] { return lines.first().has_value(); }));
    const pid_t grandchild = to_pid(*lines.first());
    ASSERT_GT(grandchild, 0);
    started.job->control().cancel();
    const JobOutcome outcome = outcome_of(started);
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_TRUE(outcome.message.empty());
    // The sleep is not a child of the test, so expect_nothing_left() would not notice it
    // surviving.
    EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_gone(grandchild); }));
    EXPECT_EQ(started.job->control().state(), JobControl::State::cancelled);
    expect_nothing_left();
}

TEST(ChildJob, PauseStopsTheGroupAndFreezesTheElapsedTime) {
    Lines lines;
    auto spec = shell("sleep 30 & echo $!; wait");
    spec.on_line = lines.handler();
    Started started = start(spec);
    JobControl& control = started.job->control();
    ASSERT_TRUE(testkit::wait_until([&] { return lines.first().has_value(); }));
    const pid_t grandchild = to_pid(*lines.first());

    EXPECT_FALSE(control.resume());  // only a paused job resumes
    ASSERT_TRUE(control.pause());
    EXPECT_FALSE(control.pause());
    EXPECT_EQ(control.state(), JobControl::State::paused);
    // T is the state letter Linux gives a stopped process. Seeing it on the grandchild shows that
    // the whole group was stopped, not the shell alone.
    EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_state(grandchild) == 'T'; }));
    const auto frozen = control.elapsed();
    const auto paused_at = Clock::now();
    // Used as a sleep: the condition depends on nothing but the clock, so the result is of no
    // interest.
    testkit::wait_until([&] { return Clock::now() - paused_at > 150ms; });
    EXPECT_EQ(control.elapsed(), frozen);

    ASSERT_TRUE(control.resume());
    EXPECT_EQ(control.state(), JobControl::State::running);
    EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_state(grandchild) != 'T'; }));
    // The clock goes on from the frozen value, and 20 ms more shows that it is really moving.
    EXPECT_TRUE(testkit::wait_until([&] { return control.elapsed() > frozen + 20ms; }));

    control.cancel();
    const JobOutcome outcome = outcome_of(started);
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_FALSE(control.pause());  // nothing runs any more
    expect_nothing_left();
}

TEST(ChildJob, StallLimitDoesNotCountPausedTime) {
    Lines lines;
    // After its first line the script is silent until input arrives, so the stall clock is running
    // whenever the job is not paused.
    auto spec = shell("echo ready; read word; echo $word");
    spec.stall_limit = 600ms;
    spec.stdin_pipe = true;
    spec.on_line = lines.handler();
    Started started = start(spec);
    JobControl& control = started.job->control();
    ASSERT_TRUE(testkit::wait_until([&] { return lines.first().has_value(); }));
    ASSERT_TRUE(control.pause());
    const auto paused_at = Clock::now();
    // The pause of 800 ms is longer than the stall limit of 600 ms. If paused time counted, the
    // job would be stopped as stalled instead of reading its input.
    testkit::wait_until([&] { return Clock::now() - paused_at > 800ms; });
    ASSERT_TRUE(control.resume());
    control.send_input("late\n");
    const JobOutcome outcome = outcome_of(started);
    EXPECT_TRUE(outcome.done()) << outcome.message;
    EXPECT_EQ(lines.all(), (std::vector<std::string>{"ready", "late"}));
}

TEST(ChildJob, LinesAreUtf8WithReplacementsForBadBytes) {
    std::vector<std::pair<std::string, bool>> seen;
    // The octal escapes are decoded by the shell's printf. Byte 351 is 0xE9, which is no complete
    // UTF-8 sequence before a line end, so it becomes the three bytes of U+FFFD. Bytes 303 and 261
    // are a valid pair and stay. The second line also ends in a carriage return, which is dropped.
    auto spec = shell("printf 'caf\\351\\n'; printf 'ni\\303\\261o\\r\\n' >&2");
    // Needed for the second line to reach on_line, as the script writes it to stderr.
    spec.merge_stderr = true;
    // No lock is needed: the list is read after run_child_job() has returned.
    spec.on_line = [&](const JobLine& line) { seen.emplace_back(line.text, line.had_bad_bytes); };
    JobControl control;
    EXPECT_TRUE(run_child_job(spec, control).done());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"caf\xEF\xBF\xBD", true},
                                                               {"ni\xC3\xB1o", false}}));
}

TEST(ChildJob, InputReachesTheChildAndCanCloseItsStdin) {
    Lines lines;
    // cat copies its input until stdin closes, so the word "closed" can appear only once the close
    // has reached the child.
    auto spec = shell("echo ready; read word; echo got:$word; cat; echo closed");
    spec.stdin_pipe = true;
    spec.on_line = lines.handler();
    Started started = start(spec);
    ASSERT_TRUE(testkit::wait_until([&] { return lines.first().has_value(); }));
    started.job->control().send_input("q\n");
    // The reply shows that the first input arrived while stdin was still open.
    ASSERT_TRUE(testkit::wait_until([&] { return lines.all().size() == 2; }));
    started.job->control().send_input("rest\n", /*then_close=*/true);
    EXPECT_TRUE(outcome_of(started).done());
    EXPECT_EQ(lines.all(), (std::vector<std::string>{"ready", "got:q", "rest", "closed"}));
}

TEST(ChildJob, HandlerThatThrowsFailsTheJobAndEndsTheChild) {
    auto spec = shell("echo one; sleep 30 & wait");
    // The exception leaves the handler while the child still has 30 seconds to run, so the job has
    // to end it as well as report the error.
    spec.on_line = [](const JobLine&) { throw std::runtime_error("disk full"); };
    spec.kill_grace = 100ms;
    JobControl control;
    const JobOutcome outcome = run_child_job(spec, control);
    EXPECT_EQ(outcome.failure, JobFailure::handler_error);
    EXPECT_NE(outcome.message.find("disk full"), std::string::npos);
    // Rethrowing an empty exception pointer is undefined, so the test stops here if there is none.
    ASSERT_TRUE(outcome.error);
    EXPECT_THROW(std::rethrow_exception(outcome.error), std::runtime_error);
    expect_nothing_left();
}

// A program killed with SIGKILL runs no clean-up of its own: the job's child must still
// end with it. The "program" is a forked copy of this test running one job of the real
// yt-dlp, held on a local port that accepts connections and never answers.
TEST(ChildJobLifetime, ARealYtdlpEndsWithinASecondOfItsKilledProgram) {
    const testkit::SilentPort port;
    const std::string url = port.url();
    testkit::TempDir home;

    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    // The forked copy must never return into the test framework. It stays in the job until it is
    // killed, and _exit() would otherwise end it without running destructors, which would delete
    // the temporary folder the parent still owns.
    if (program == 0) {
        ChildJobSpec spec;
        spec.name = "yt-dlp";
        // The long socket timeout keeps yt-dlp waiting on the silent port for far longer than the
        // test lasts, so it cannot end by itself and make the check pass.
        spec.argv = {"yt-dlp", "--ignore-config", "--no-cache-dir", "--socket-timeout", "60", "--",
                     url};
        spec.environment = {{"HOME", home.path().string()}};
        JobControl control;
        run_child_job(spec, control);
        ::_exit(0);
    }
    pid_t ytdlp = 0;
    // The result is kept instead of asserted at once, so that the forked program is killed and
    // collected even when yt-dlp never showed up.
    const bool started = testkit::wait_until([&] {
        const auto children = testkit::children_of(program);
        ytdlp = children.empty() ? 0 : children.front();
        // Past its exec: the child is yt-dlp now, no longer a copy of this test.
        std::error_code error;
        return ytdlp != 0 &&
               std::filesystem::read_symlink("/proc/" + std::to_string(ytdlp) + "/exe", error) !=
                   std::filesystem::read_symlink("/proc/self/exe");
    });
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    ASSERT_TRUE(started);
    // yt-dlp was the killed program's child, not this test's, so it cannot be waited for directly
    // and is polled, with one second as the limit.
    EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_gone(ytdlp); }, 1000ms));
}

}  // namespace
}  // namespace tarvelo::core::jobs
