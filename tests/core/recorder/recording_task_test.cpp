/*
 * Runs RecordingTask against real child processes: a shell script posing as ffmpeg, steered by
 * small files, and ffmpeg itself encoding a generated picture. A test builds a task through
 * TaskReports, starts it, then pauses, stops or cancels it and waits for its one outcome, either a
 * finished path or an error text. The reports arrive from the task's own threads, so waiting comes
 * before judging them. What was recorded decides whether the output file stays.
 */
#include "core/recorder/recording_task.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/recorder/capture_commands.h"
#include "core/recorder/recording_fixture.h"
#include "testkit/files.h"
#include "testkit/processes.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

namespace tarvelo::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::probe_media;
using testing::TaskReports;

// Each test gets a fresh directory, so files that steer the fake never carry over. Tasks are
// locals of the test bodies and their callbacks point into a TaskReports, which therefore has to
// be declared before its task.
class RecordingTaskTest : public ::testing::Test {
  protected:
    testkit::TempDir dir;
    // Initialised through a static function because the folder must exist before the next member
    // publishes its path in the environment.
    fs::path fake = make_dir(dir / "fake");
    testkit::ScopedEnv fake_env{"FAKE_FFMPEG_DIR", fake.string()};
    TaskReports reports;

    // Runs after the test body has let go of its task and before the members are destroyed. It
    // polls, since a child may need a moment to disappear.
    ~RecordingTaskTest() override {
        EXPECT_TRUE(testkit::wait_until([] { return testkit::children_of(::getpid()).empty(); }))
            << "a child was left behind";
    }

    static fs::path make_dir(const fs::path& path) {
        fs::create_directories(path);
        return path;
    }

    // The "out.mp4" here is just an argument for the script. The file the task looks at is the
    // path given to TaskReports::make.
    std::vector<std::string> fake_cmd() const {
        return {(fs::path(TARVELO_TEST_SOURCE_DIR) / "fakes/fake_ffmpeg.sh").string(), "-y",
                "out.mp4"};
    }

    // Call it before start(), so that the script finds its orders when it runs.
    void given(const std::string& name, const std::string& content) const {
        testkit::write_file(fake / name, content);
    }

    // Ten small frames a second in real time, so stop and pause meet a running encoder.
    // `output_options` go before the output file.
    std::vector<std::string> lavfi_cmd(const fs::path& out,
                                       const std::vector<std::string>& output_options = {}) const {
        // "-progress pipe:1" sends the key=value reports to stdout, while "-loglevel error" keeps
        // stderr to messages worth quoting. The generated picture has no end, so only a stop or
        // cancel finishes such a run.
        std::vector<std::string> cmd{"ffmpeg",    "-y",       "-hide_banner",
                                     "-loglevel", "error",    "-progress",
                                     "pipe:1",    "-re",      "-f",
                                     "lavfi",     "-i",       "testsrc=size=160x120:rate=10",
                                     "-c:v",      "libx264",  "-preset",
                                     "ultrafast", "-pix_fmt", "yuv420p"};
        // ffmpeg applies options to the next file named, so these belong to the output only if
        // they stand behind the input and before the path.
        cmd.insert(cmd.end(), output_options.begin(), output_options.end());
        cmd.push_back(ffmpeg_file_arg(out));
        return cmd;
    }

    // Its first frame is half a minute away: ffmpeg runs, reads "q", but encodes nothing.
    std::vector<std::string> late_lavfi_cmd(const fs::path& out) const {
        // Behind the input, "-ss" decodes and drops 30 seconds instead of seeking. At ten frames a
        // second, fed in real time by "-re", 300 frames pass before one is encoded.
        return lavfi_cmd(out, {"-ss", "30"});
    }

    // Gives -1 unless there is exactly one child, so a leftover process is not mistaken for the
    // encoder.
    pid_t ffmpeg_pid() const {
        const auto children = testkit::children_of(::getpid());
        return children.size() == 1 ? children.front() : -1;
    }
};

TEST_F(RecordingTaskTest, AMissingProgramIsReportedWithoutATick) {
    auto task = reports.make({(dir / "no-ffmpeg").string(), "-y", "x.mp4"}, dir / "x.mp4");
    EXPECT_EQ(task->elapsed(), 0.0);
    task->start();
    ASSERT_TRUE(reports.wait_outcome());
    EXPECT_EQ(reports.error, "ffmpeg not found");
    EXPECT_TRUE(reports.ticks.empty());
    // finished() stays false when no process ever ran; after a process has exited, whatever its
    // code, the other tests expect true.
    EXPECT_FALSE(task->finished());
    task->stop();  // after a failed start: nothing to do, nothing reported
    EXPECT_EQ(reports.outcomes, 1);
}

TEST_F(RecordingTaskTest, AFailingFfmpegReportsItsCodeAndLastLines) {
    given("mode", "fail");
    given("code", "3");
    // Four lines go in and the error quotes the last three, joined by " | ", so "first" is
    // dropped.
    given("err.fail", "first\nsecond\nthird\n[x11grab] Cannot open display :5\n");
    const fs::path out = dir / "screen.mp4";
    testkit::write_file(out, "");  // reserved by new_recording_path
    auto task = reports.make(fake_cmd(), out);
    task->start();
    ASSERT_TRUE(reports.wait_outcome());
    EXPECT_EQ(reports.error,
              "Recording process exited with code 3: second | third | [x11grab] Cannot open "
              "display :5");
    EXPECT_TRUE(task->finished());
    EXPECT_FALSE(fs::exists(out)) << "an empty recording was left behind";
    EXPECT_FALSE(reports.done);
}

TEST_F(RecordingTaskTest, ExitZeroWithoutAFileIsAFailure) {
    given("mode", "fail");
    given("code", "0");
    auto task = reports.make(fake_cmd(), dir / "never-written.mp4");
    // Exit code 0 is not enough: with no file at the output path the run counts as failed. There
    // is nothing to quote from stderr, so the message ends after the code.
    task->start();
    ASSERT_TRUE(reports.wait_outcome());
    EXPECT_EQ(reports.error, "Recording process exited with code 0");
}

TEST_F(RecordingTaskTest, AnFfmpegThatIgnoresQuitIsEndedAfterTheGrace) {
    given("mode", "hang");
    // The fake never obeys the quit request, so the task has to signal it once the 300 ms are
    // over. With a tick every 100 ms, about three fall into that grace, enough to see that ticks
    // continue after stop().
    auto task =
        reports.make(fake_cmd(), dir / "hang.mp4", {.stop_grace = 300ms, .tick_period = 100ms});
    task->start();
    ASSERT_TRUE(reports.wait_ticks(1));
    task->stop();
    const std::size_t ticks_at_stop = reports.ticks.size();
    task->stop();  // a second stop changes nothing
    EXPECT_FALSE(task->pause());
    ASSERT_TRUE(reports.wait_outcome());
    // A negative code is the signal that ended the process: 15 is SIGTERM.
    EXPECT_EQ(reports.error, "Recording process exited with code -15");
    EXPECT_GT(reports.ticks.size(), ticks_at_stop) << "ticks go on while it stops";
    EXPECT_TRUE(task->finished());
    const std::size_t ticks_at_outcome = reports.ticks.size();
    EXPECT_EQ(reports.outcomes, 1);
    EXPECT_EQ(reports.ticks.size(), ticks_at_outcome) << "no tick after the outcome";
}

TEST_F(RecordingTaskTest, CancelEndsARunningOrPausedRecordingAtOnce) {
    given("mode", "hang");
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        // Hides the fixture's member on purpose: each pass starts with no ticks and an outcome
        // count of zero.
        TaskReports reports;
        auto task = reports.make(fake_cmd(), dir / "c.mp4");
        task->cancel();  // before the start: nothing
        task->start();
        ASSERT_TRUE(reports.wait_ticks(1));
        if (paused) {
            ASSERT_TRUE(task->pause());
            // 'T' is the state of a process stopped by a signal. The signal takes effect some time
            // after pause() returns, hence the polling.
            ASSERT_TRUE(
                testkit::wait_until([&] { return testkit::process_state(ffmpeg_pid()) == 'T'; }));
        }
        // SIGTERM stays pending in a stopped process until it is continued. The same -15 in the
        // paused pass shows that cancel() gets it moving again.
        task->cancel();
        ASSERT_TRUE(reports.wait_outcome());
        EXPECT_EQ(reports.error, "Recording process exited with code -15");
        EXPECT_EQ(reports.outcomes, 1);
    }
}

TEST_F(RecordingTaskTest, StopFinishesTheFileAndReportsIt) {
    const fs::path out = dir / "screen_1.mp4";
    auto task = reports.make(lavfi_cmd(out), out);
    task->start();
    // Without this wait the stop could come before any frame, and the task would then report an
    // error instead of a file.
    ASSERT_TRUE(testing::wait_first_media(*task));
    ASSERT_TRUE(reports.wait_ticks(1));
    EXPECT_LT(reports.ticks.front(), 0.5) << "the first tick comes at once";
    task->stop();
    ASSERT_TRUE(reports.wait_outcome(testing::FFMPEG_LIMIT));
    ASSERT_EQ(reports.done, out) << reports.error.value_or("");
    EXPECT_TRUE(task->finished());
    const auto media = probe_media(out);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->codec, "h264");
    EXPECT_EQ(media->width, 160);
}

TEST_F(RecordingTaskTest, PauseStopsFfmpegAndTheClockUntilResume) {
    const fs::path out = dir / "paused.mp4";
    auto task = reports.make(lavfi_cmd(out), out, {.tick_period = 100ms});
    EXPECT_FALSE(task->pause()) << "nothing to pause before the start";
    task->start();
    ASSERT_TRUE(testing::wait_first_media(*task));
    // Taken once while the encoder runs, so that the later state checks all speak of the same
    // process.
    const pid_t pid = ffmpeg_pid();
    EXPECT_FALSE(task->resume()) << "not paused";
    ASSERT_TRUE(task->pause());
    EXPECT_TRUE(task->paused());
    EXPECT_FALSE(task->pause()) << "already paused";
    EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_state(pid) == 'T'; }));

    // Ticks go on during the pause with the clock standing still.
    const double at_pause = task->elapsed();
    const std::size_t seen = reports.ticks.size();
    // Four more ticks take about 0.4 s, long enough for a clock that kept running to show in the
    // last of them.
    ASSERT_TRUE(reports.wait_ticks(seen + 4));
    EXPECT_DOUBLE_EQ(reports.ticks.back(), at_pause);
    EXPECT_DOUBLE_EQ(task->elapsed(), at_pause);

    ASSERT_TRUE(task->resume());
    EXPECT_FALSE(task->paused());
    EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_state(pid) != 'T'; }));
    // The clock goes on from where it stood: paused at 1.2, it must reach 1.7, however long the
    // pause lasted.
    ASSERT_TRUE(reports.wait_recorded(at_pause + 0.5));
    ASSERT_TRUE(task->pause());
    // A stopped process cannot read the quit request, so the task must continue ffmpeg before it
    // can end the file.
    task->stop();  // a paused recording is resumed to finish its file
    EXPECT_FALSE(task->paused());
    ASSERT_TRUE(reports.wait_outcome(testing::FFMPEG_LIMIT));
    ASSERT_EQ(reports.done, out) << reports.error.value_or("");
    const auto media = probe_media(out);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->codec, "h264");
}

TEST_F(RecordingTaskTest, ExitStopWaitsForTheFinishedFile) {
    const fs::path out = dir / "closing.mp4";
    auto task = reports.make(lavfi_cmd(out), out);
    task->start();
    ASSERT_TRUE(testing::wait_first_media(*task));
    // Returns only after the outcome callback has run, which is why the checks below need no wait
    // of their own.
    task->stop_and_wait(testing::FFMPEG_LIMIT);
    EXPECT_EQ(reports.outcomes, 1);
    EXPECT_EQ(reports.done, out) << reports.error.value_or("");
    EXPECT_TRUE(probe_media(out));
}

// ffmpeg answers "q" before its first frame with exit code 0 and a file of headers
// only; the user pressed Stop at once and gets no empty recording.
TEST_F(RecordingTaskTest, AStopBeforeTheFirstFrameSavesNothing) {
    for (const bool at_exit : {false, true}) {
        SCOPED_TRACE(at_exit ? "the program closes while ffmpeg starts" : "Stop pressed at once");
        const fs::path out = dir / "early.mp4";
        // Written anew in each pass, because the pass before must have removed it.
        testkit::write_file(out, "");  // reserved by new_recording_path
        TaskReports reports;
        auto task = reports.make(late_lavfi_cmd(out), out);
        task->start();
        // At exit the stop follows start() directly and may find ffmpeg not yet launched. The
        // other pass waits for a tick, so the task is already under way when Stop comes.
        if (at_exit) {
            task->stop_and_wait(testing::FFMPEG_LIMIT);
        } else {
            ASSERT_TRUE(reports.wait_ticks(1));
            task->stop();
        }
        ASSERT_TRUE(reports.wait_outcome(testing::FFMPEG_LIMIT));
        EXPECT_EQ(reports.error, "Recording stopped before anything was recorded");
        EXPECT_FALSE(task->has_recorded());
        EXPECT_FALSE(fs::exists(out)) << "a recording without a frame was left behind";
    }
}

TEST_F(RecordingTaskTest, AStopWhileFfmpegIsStartingIsDoneOnceItRuns) {
    const fs::path out = dir / "quick.mp4";
    auto task = reports.make(lavfi_cmd(out), out);
    task->start();
    // The request has to be remembered until there is a process to pass it to; if it were lost,
    // the endless test picture would record on.
    task->stop();  // the worker is still starting ffmpeg
    const bool ended = reports.wait_outcome(testing::FFMPEG_LIMIT);
    // Cancelling after a lost stop keeps the endless encoder from outliving the test. Whether a
    // file or an error comes out is left open, as that depends on a frame having been encoded in
    // time.
    if (!ended) {
        task->cancel();
        ASSERT_TRUE(reports.wait_outcome(testing::FFMPEG_LIMIT));
    }
    EXPECT_TRUE(ended) << "the recording went on after its stop";
}

// The fake prints stdout and stderr of its own and exits as told; the output file is
// the test's. The final progress report decides whether a file holds a recording.
TEST_F(RecordingTaskTest, TheFinalProgressReportDecidesWhatWasRecorded) {
    struct Case {
        const char* name;
        std::string progress;  // on stdout
        int code;
        std::string file;  // what ffmpeg left; empty: nothing
        std::optional<std::string> error;
        bool file_kept;
    };
    const std::string failed = "Recording process exited with code 1: two | three | four";
    // Either a frame count above zero or a recorded time is enough: sound has no frame line, but
    // 480000 microseconds count. "frame=0" with a time of N/A means headers only, so the file goes
    // although it is not empty and the code is 0. Error and file are separate matters: after three
    // frames an exit code of 1 is reported, yet the file stays.
    const Case cases[] = {
        {"frames", "frame=12\nout_time_us=1200000\nprogress=end\n", 0, "mdat", {}, true},
        {"sound only", "out_time_us=480000\nprogress=end\n", 0, "ID3", {}, true},
        {"no report: the file decides", "", 0, "mdat", {}, true},
        {"headers only", "frame=0\nout_time_us=N/A\nprogress=end\n", 0, "moov",
         "Recording process exited with code 0: two | three | four", false},
        {"failure after frames", "frame=3\nprogress=continue\n", 1, "mdat", failed, true},
        {"failure before a frame", "frame=0\nprogress=end\n", 1, "moov", failed, false},
    };
    const std::string fake = (fs::path(TARVELO_TEST_SOURCE_DIR) / "fakes/fake_ffmpeg.sh").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / "reported.mp4";
        // Some cases keep their file, which would otherwise be taken for the next one's output.
        fs::remove(out);
        if (!c.file.empty()) {
            testkit::write_file(out, c.file);
        }
        given("out.report", c.progress);
        given("err.report", "one\ntwo\n\nthree\nfour\n");  // blank lines are no message
        given("code", std::to_string(c.code));
        TaskReports reports;
        auto task = reports.make({fake, "-hide_banner", "-sources", "report"}, out);
        task->start();
        ASSERT_TRUE(reports.wait_outcome());
        EXPECT_EQ(reports.error, c.error);
        // Exactly one of the two is reported: a path when no error is expected, otherwise just the
        // error.
        EXPECT_EQ(reports.done.has_value(), !c.error);
        EXPECT_EQ(fs::exists(out), c.file_kept);
    }
}

}  // namespace
}  // namespace tarvelo::core
