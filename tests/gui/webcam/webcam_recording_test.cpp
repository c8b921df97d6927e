// Real webcam recordings: frames of a clip-fed camera written through ffmpeg beside a
// microphone, joined at the stop; the ffmpeg-only recording; the close mid-recording.
#include <gmock/gmock.h>

#include "core/recorder/recording_task.h"
#include "gui/webcam/webcam_fixture.h"

namespace tarvelo::gui::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// The engine's recordings, each task kept so a test sees when ffmpeg has recorded a frame.
struct WatchedRecordings {
    // Null until the factory has made its first recording, then replaced at each one. The task is
    // shared with the recording the screen holds, so a test may go on asking it about its state.
    std::shared_ptr<core::RecordingTask> last;

    // The lambda keeps a pointer to this struct, so the struct must stay alive and in place for as
    // long as a recording can still be started through the factory.
    RecordingFactory factory() {
        return [this](std::vector<std::string> cmd, std::filesystem::path output,
                      RecordingCallbacks callbacks) -> std::shared_ptr<Recording> {
            // The callbacks are handed over to the task by move, and the task is kept before it is
            // wrapped. A test can therefore look at last as soon as the start has returned.
            last = core::RecordingTask::create(
                std::move(cmd), std::move(output), std::move(callbacks.on_tick),
                std::move(callbacks.on_done), std::move(callbacks.on_error));
            return engine_recording(last);
        };
    }
};

// Sets up one camera that plays a generated clip and one microphone that needs no hardware. Tests
// that want another device or camera replace these before build().
class WebcamRecordingTest : public WebcamTest {
  protected:
    WebcamRecordingTest() {
        scanner.result.video_devices = {camera};
        // A tone at the wall clock's pace through the same builder stands in for a sound
        // server's source.
        scanner.result.audio_devices = {{"Tone", "lavfi", "sine=frequency=440,arealtime"}};
        // The clip's path is copied into the lambda, so the factory does not lean on the fixture.
        // The member is declared further down, yet it is ready here because member initializers
        // run before the constructor's body. The rate of 30 is the one the saved file is checked
        // against.
        cameras.make = [clip = clip](const core::CaptureDevice&) -> std::unique_ptr<Camera> {
            return std::make_unique<ClipCamera>(clip, 30);
        };
    }
    // Entry 0 of the audio list is the choice of no sound, so entry 1 is the first microphone of
    // the scan.
    void choose_microphone() { choose(screen->audio_combo, 1); }
    // Compares the whole label, so the poll has to see the text while it is shown. A running clock
    // reads "0:03" with one digit for the minutes, unlike the idle "00:00".
    bool clock_reaches(const std::string& shown) {
        return pump_until([&] { return cget(screen->webcam_rec.timer_label, "-text") == shown; },
                          SLOW);
    }
    // Takes each name found in the recordings folder without filtering. A count of one therefore
    // also shows that no separate picture or sound file was left beside the result.
    std::vector<std::filesystem::path> webcam_files_saved() {
        std::vector<std::filesystem::path> files;
        for (const std::string& name : testkit::names_in(recordings)) {
            files.push_back(recordings / name);
        }
        return files;
    }

    // Made under the base fixture's home folder, which exists by then because the base class is
    // constructed first.
    std::filesystem::path clip = make_clip(home.path());
};

// Follows a recording from the first preview picture to the joined file, then compares the file's
// length, rate and frame count with the time that really passed.
TEST_F(WebcamRecordingTest, ThreeSecondsGiveAVideoWithSoundAtTheWallClocksPace) {
    build();
    show_section();
    choose_microphone();
    // With a picture on show the camera is open, so the click below starts on its frames at once
    // and the wall clock does not include the opening.
    ASSERT_TRUE(pump_until([&] { return screen->preview_photo != nullptr; }));

    const auto started = Clock::now();
    click(screen->webcam_rec.rec_btn);
    ASSERT_TRUE(screen->recording_frames());
    EXPECT_EQ(cget(screen->webcam_rec.info_label, "-text"), "Grabando...");
    // No pause for a recording made of the preview's frames.
    click(screen->webcam_rec.pause_btn);
    EXPECT_EQ(status, std::make_pair(std::string("Pause not available for this recording mode."),
                                     std::string("warning")));
    ASSERT_TRUE(clock_reaches("0:03"));
    click(screen->webcam_rec.stop_btn);
    // Read as soon as the stop click returns, before the join is waited for, so the time ffmpeg
    // needs to finish is not counted as recorded time.
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_FALSE(screen->recording_frames());
    EXPECT_EQ(cget(screen->webcam_rec.info_label, "-text"), "Finalizando grabación...");
    // The stop only ends the taking of frames. The file is complete once finishing() turns false,
    // so nothing on disk is looked at before that.
    ASSERT_TRUE(pump_until([&] { return !screen->finishing(); }, SLOW));

    const auto files = webcam_files_saved();
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(testkit::names_in(recordings));
    EXPECT_TRUE(files[0].filename().string().starts_with("webcam_"));
    EXPECT_EQ(files[0].extension(), ".mp4");
    EXPECT_EQ(status.second, "success") << status.first;
    EXPECT_THAT(status.first, HasSubstr(files[0].filename().string()));
    const auto streams = probe_streams(files[0]);
    ASSERT_TRUE(streams);
    EXPECT_THAT(streams->kinds, ElementsAre("video", "audio"));
    // The margin grows with the measured time: a wall time of 3.2 seconds accepts a file between
    // 2.88 and 3.52 seconds long.
    EXPECT_NEAR(streams->duration, wall, wall * 0.1);
    // The sound, whose ffmpeg starts later, is put in step with the picture.
    EXPECT_NEAR(streams->audio_seconds, streams->video_seconds, 0.3);
    EXPECT_EQ(streams->video_rate, "30/1");
    // A file of 3.2 seconds at 30 frames a second should hold about 96 frames, so 93 to 99 pass.
    // Frames written at the wrong pace would fall outside.
    EXPECT_NEAR(static_cast<double>(streams->video_frames), streams->duration * 30, 3);
    // The preview goes on with the camera still open.
    EXPECT_TRUE(screen->preview_cap);
    EXPECT_EQ(cget(screen->webcam_rec.timer_label, "-text"), "00:00");
}

// Covers the time between the stop and the finished file: a second start is turned away with a
// warning and is not queued for later.
TEST_F(WebcamRecordingTest, AStartWhileTheLastRecordingIsFinishingIsRefused) {
    build();
    show_section();
    choose_microphone();
    click(screen->webcam_rec.rec_btn);
    ASSERT_TRUE(screen->recording_frames());
    ASSERT_TRUE(clock_reaches("0:01"));
    click(screen->webcam_rec.stop_btn);
    // The click below proves something only while the join is still going on, hence an assertion
    // here and no waiting in between.
    ASSERT_TRUE(screen->finishing());

    click(screen->webcam_rec.rec_btn);
    EXPECT_FALSE(screen->recording_frames());
    EXPECT_EQ(status,
              std::make_pair(std::string("Finalizando grabación..."), std::string("warning")));
    ASSERT_TRUE(pump_until([&] { return !screen->finishing(); }, SLOW));
    // Still one file after the wait, so the refused click neither began a recording nor left an
    // empty file.
    EXPECT_EQ(webcam_files_saved().size(), 1u);

    // Once finished, a new recording starts, in a file of its own.
    click(screen->webcam_rec.rec_btn);
    EXPECT_TRUE(screen->recording_frames());
    ASSERT_TRUE(clock_reaches("0:01"));
    click(screen->webcam_rec.stop_btn);
    ASSERT_TRUE(pump_until([&] { return !screen->finishing(); }, SLOW));
    EXPECT_EQ(webcam_files_saved().size(), 2u);
}

TEST_F(WebcamRecordingTest, ClosingMidRecordingLeavesAFileWithSoundAndNoTemporaries) {
    build();
    show_section();
    choose_microphone();
    click(screen->webcam_rec.rec_btn);
    ASSERT_TRUE(clock_reaches("0:02"));
    ASSERT_TRUE(screen->busy());

    // Nothing pumps the event loop after this call, so stop() itself has to see the join through
    // before it returns. The checks below read the folder straight away.
    screen->stop();  // what the window's close routine runs

    const auto files = webcam_files_saved();
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(testkit::names_in(recordings));
    const auto streams = probe_streams(files[0]);
    ASSERT_TRUE(streams);
    EXPECT_THAT(streams->kinds, ElementsAre("video", "audio"));
    // The clock had reached two seconds. The lower bound leaves half a second for the start and
    // the end of the two streams.
    EXPECT_GT(streams->duration, 1.5);
}

// The microphone names a lavfi source that does not exist, so its ffmpeg fails. Nobody clicks stop
// here: the recording has to end by itself and keep the picture.
TEST_F(WebcamRecordingTest, AMicrophoneThatFailsEndsTheRecordingSavedWithoutSound) {
    scanner.result.audio_devices = {{"Broken", "lavfi", "no_such_source"}};
    build();
    show_section();
    choose_microphone();
    ASSERT_TRUE(pump_until([&] { return screen->preview_photo != nullptr; }));
    click(screen->webcam_rec.rec_btn);
    // Both conditions are needed, since the frames stop before the file is done. They would also
    // hold if no recording had begun, which the file count below would reveal.
    ASSERT_TRUE(
        pump_until([&] { return !screen->recording_frames() && !screen->finishing(); }, SLOW));

    const auto files = webcam_files_saved();
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(testkit::names_in(recordings));
    EXPECT_EQ(status,
              std::make_pair("Grabación guardada sin sonido: " + files[0].filename().string(),
                             std::string("warning")));
    const auto streams = probe_streams(files[0]);
    ASSERT_TRUE(streams);
    EXPECT_THAT(streams->kinds, ElementsAre("video"));
}

// A start clicked while the camera is still opening is remembered and carried out once the camera
// is there, instead of giving the device to ffmpeg.
TEST_F(WebcamRecordingTest, AStartWhileTheCameraOpensRecordsItsFramesOnceOpen) {
    // Shared between the test and the camera factory, which waits on it until the test sets
    // released.
    auto slow = std::make_shared<SlowOpening>();
    cameras.make = [slow](const core::CaptureDevice&) -> std::unique_ptr<Camera> {
        slow->wait();
        // An empty script followed by true gives a camera that delivers frames from the first read
        // on.
        return std::make_unique<ScriptedCamera>(std::vector<bool>{}, true);
    };
    build();
    screen->shown();
    ASSERT_TRUE(pump_until([&] { return screen->opening_camera(); }));
    click(screen->webcam_rec.rec_btn);
    EXPECT_FALSE(screen->webcam_rec.task) << "ffmpeg took the camera being opened";

    slow->released = true;
    // No second click is made, so the recording that begins here is the one asked for before the
    // release.
    ASSERT_TRUE(pump_until([&] { return screen->recording_frames(); }));
    EXPECT_FALSE(screen->webcam_rec.task);
    ASSERT_TRUE(clock_reaches("0:01"));
    click(screen->webcam_rec.stop_btn);
    ASSERT_TRUE(pump_until([&] { return !screen->finishing(); }, SLOW));
    EXPECT_EQ(webcam_files_saved().size(), 1u);
}

// The same waiting start with the other outcome: the check for the camera library ends in a
// failure, and the remembered click goes to ffmpeg.
TEST_F(WebcamRecordingTest,
       AStartWhileTheCameraLibraryIsSoughtRecordsThroughFfmpegWhenItIsMissing) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    // x11grab takes the display followed by an offset, so a DISPLAY of ":99" becomes ":99+0,0",
    // the top left corner.
    scanner.result.video_devices = {{"Display", "x11grab", std::string(display) + "+0,0"}};
    auto slow = std::make_shared<SlowOpening>();
    // The answer is held back until released is set. A text that is not empty means that the
    // library is missing and says why.
    build({.camera_library_missing = [slow] {
        slow->wait();
        return std::string("no camera library");
    }});
    choose(screen->resolution_combo, 0);
    screen->shown();
    ASSERT_TRUE(pump_until([&] { return screen->opening_camera(); }));
    click(screen->webcam_rec.rec_btn);
    // While the answer is open neither way of recording may be chosen, so no task exists yet.
    EXPECT_FALSE(screen->webcam_rec.task);

    slow->released = true;
    ASSERT_TRUE(pump_until([&] { return static_cast<bool>(screen->webcam_rec.task); }));
    EXPECT_EQ(cget(screen->preview_label, "-text"),
              "Vista previa no disponible\n(OpenCV no cargó - ver registro)");
    click(screen->webcam_rec.stop_btn);
    ASSERT_TRUE(pump_until([&] { return !screen->webcam_rec.task; }, SLOW));
}

// The camera gives 150 frames and then only failures, without a stop from the user. What was
// recorded until then must still be saved as a success.
TEST_F(WebcamRecordingTest, ACameraThatGoesAwayEndsTheRecordingWithWhatItGave) {
    cameras.make = [](const core::CaptureDevice&) -> std::unique_ptr<Camera> {
        return std::make_unique<ScriptedCamera>(std::vector<bool>(150, true), false);
    };
    build();
    show_section();
    ASSERT_TRUE(pump_until([&] { return screen->preview_photo != nullptr; }));
    click(screen->webcam_rec.rec_btn);
    ASSERT_TRUE(screen->recording_frames());
    ASSERT_TRUE(
        pump_until([&] { return !screen->recording_frames() && !screen->finishing(); }, SLOW));

    // The end of the recording tries the camera again.
    ASSERT_TRUE(pump_until([&] { return !screen->opening_camera(); }));
    // One opening for the preview at the start and one for the new try after the recording ended.
    EXPECT_EQ(cameras.openings, 2);
    EXPECT_EQ(status.second, "success") << status.first;
    const auto files = webcam_files_saved();
    ASSERT_EQ(files.size(), 1u);
    const auto streams = probe_streams(files[0]);
    ASSERT_TRUE(streams);
    // The number is left open because the preview has used up some of the 150 frames before the
    // recording starts.
    EXPECT_GT(streams->video_frames, 0);
}

TEST_F(WebcamRecordingTest, WithoutTheCameraLibraryFfmpegRecordsTheCameraItself) {
    // The X display stands in for a camera: a live input taking a size and a rate.
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    scanner.result.video_devices = {{"Display", "x11grab", std::string(display) + "+0,0"}};
    WatchedRecordings recordings_made;
    build({.recordings = recordings_made.factory(),
           .camera_library_missing = [] { return std::string("no camera library"); }});
    show_section();
    choose(screen->resolution_combo, 0);

    click(screen->webcam_rec.rec_btn);
    // The two ways of recording show in different places: ffmpeg's own recording sets task, while
    // one made of the preview's frames sets recording_frames().
    ASSERT_TRUE(screen->webcam_rec.task);
    EXPECT_FALSE(screen->recording_frames());
    // ffmpeg's own start can take seconds on a loaded machine: the time counts from its
    // first frame.
    ASSERT_TRUE(pump_until([&] { return recordings_made.last->has_recorded(); }, SLOW));
    const auto writing = std::chrono::steady_clock::now();
    // Pumps for two and a half seconds instead of sleeping, so the screen's timers and callbacks
    // go on running while ffmpeg writes. The length check below asks for more than two seconds,
    // which leaves half a second of slack.
    pump_until([&] { return std::chrono::steady_clock::now() - writing >= 2500ms; }, SLOW);
    click(screen->webcam_rec.stop_btn);
    ASSERT_TRUE(pump_until([&] { return !screen->webcam_rec.task; }, SLOW));

    EXPECT_EQ(status.second, "success") << status.first;
    const auto files = webcam_files_saved();
    ASSERT_EQ(files.size(), 1u);
    const auto streams = probe_streams(files[0]);
    ASSERT_TRUE(streams);
    // No microphone was chosen, so the file holds a picture only.
    EXPECT_THAT(streams->kinds, ElementsAre("video"));
    EXPECT_GT(streams->duration, 2.0);
}

}  // namespace
}  // namespace tarvelo::gui::testing
