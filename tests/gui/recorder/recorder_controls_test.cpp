// The recorder kit through the audio capture section: the device scan, the control
// states, the clock, the recent list and the folder row.
#include <gmock/gmock.h>

#include <fstream>

#include "gui/recorder/recorder_fixture.h"
#include "gui/recorder/recordings_folder.h"
#include "testkit/files.h"

namespace tarvelo::gui::testing {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

// Fixture for a section fed by a fake scanner and fake recordings. Tests set the scan result or
// settings first, then build, then call shown(), which starts the first scan; recordings are
// driven by calling their callbacks and draining the posts.
class AudioControlsTest : public RecorderTest {
  protected:
    // Kept out of the constructor so that a test can prepare settings, files or an earlier scan
    // before the section exists.
    void build() {
        screen = std::make_unique<AudioCaptureScreen>(host, devices, recordings_made.factory());
        section = screen->build(".w");
        show(section);
    }
    // Shows the section with one microphone found.
    void build_with_microphone() {
        // Written without the scanner's mutex because no scan has started yet; once one may be
        // running, the lock is required.
        scanner.result.audio_devices = {{"Mic", "pulse", "mic.source"}};
        build();
        screen->shown();
        ASSERT_TRUE(pump_until([&] { return devices._devices_loaded; }));
    }
    // Refers into the screen, so it is valid only between build() and the screen's destruction.
    RecorderState& rec() { return screen->audio_cap; }
    std::string text(const std::string& widget) { return cget(widget, "-text"); }

    FakeScanner scanner;
    // The order matters: the scan comes from the scanner above, and the screen, declared after
    // devices and recordings_made, is destroyed before both. The recording factory keeps a pointer
    // to recordings_made, which therefore has to outlive the screen.
    RecorderDevices devices{host, scanner.scan()};
    FakeRecordings recordings_made;
    std::unique_ptr<AudioCaptureScreen> screen;
    std::string section;
};

TEST_F(AudioControlsTest, ButtonsFollowTheRecordingThroughItsStates) {
    build_with_microphone();
    // Takes the whole visible state at once: REC text, pause text and background, then the info
    // text and its colour. Comparing all five catches a control left behind by a change of state.
    const auto look = [&] {
        return std::vector<std::string>{text(rec().rec_btn), cget(rec().pause_btn, "-text"),
                                        cget(rec().pause_btn, "-bg"), text(rec().info_label),
                                        cget(rec().info_label, "-fg")};
    };
    EXPECT_THAT(look(),
                ElementsAre("\u25CF\nREC", "\u275A\u275A", COLORS.warning,
                            "Haz clic en REC para empezar a grabar", COLORS.text_secondary));
    EXPECT_FALSE(screen->busy());

    click(rec().rec_btn);
    ASSERT_EQ(recordings_made.made.size(), 1u);
    // The reference stays valid after the section drops its task, since the fixture's list shares
    // ownership of the recording.
    FakeRecording& recording = recordings_made.last();
    EXPECT_EQ(recording.starts, 1);
    EXPECT_THAT(look(), ElementsAre("\u25CF\nREC", "\u275A\u275A", COLORS.warning, "Grabando...",
                                    COLORS.error));
    EXPECT_TRUE(screen->busy());

    click(rec().pause_btn);
    EXPECT_TRUE(recording.is_paused);
    EXPECT_THAT(look(),
                ElementsAre("\u25CF\nREC", "\u25B6", COLORS.rec_green, "En pausa", COLORS.warning));
    click(rec().pause_btn);
    EXPECT_FALSE(recording.is_paused);
    EXPECT_EQ(look()[3], "Grabando...");

    // Stopping: the idle look at once, the recording held until its end is reported, and
    // REC stops again rather than starting a second one.
    click(rec().stop_btn);
    EXPECT_EQ(recording.stops, 1);
    EXPECT_EQ(look()[1], "\u275A\u275A");
    EXPECT_TRUE(rec().task);
    click(rec().rec_btn);
    EXPECT_EQ(recordings_made.made.size(), 1u);
    EXPECT_EQ(recording.stops, 2);
    // While the recording is ending, the pause button has no effect on it.
    click(rec().pause_btn);
    EXPECT_FALSE(recording.is_paused);

    // A stop asked before ffmpeg ran is asked again when it reports it runs.
    recording.callbacks.on_tick(0.2);
    // Reports are delivered through the Tk queue, so nothing changes until the posts are drained.
    // The stops now add up to three: the stop button, the REC click and this first tick.
    drain_posts();
    EXPECT_EQ(recording.stops, 3);

    // The file has to exist before the end is reported, because the recent list is read from the
    // folder and is expected to show it first.
    testkit::write_file(recording.output, "sound");
    recording.callbacks.on_done(recording.output);
    drain_posts();
    EXPECT_FALSE(rec().task);
    EXPECT_EQ(text(rec().timer_label), "00:00");
    EXPECT_EQ(status.second, "success");
    EXPECT_THAT(status.first, ::testing::HasSubstr(recording.output.filename().string()));
    ASSERT_FALSE(rec().recent.files.empty());
    EXPECT_EQ(rec().recent.files.front(), recording.output);
}

TEST_F(AudioControlsTest, AFailureResetsTheSectionWithItsMessage) {
    build_with_microphone();
    click(rec().rec_btn);
    // Failing from the paused state checks that the pause button's look is reset too, not just the
    // clock and the message.
    click(rec().pause_btn);
    // The tick and the error are both queued before the drain, so they are handled in that order
    // and the reset has to win: the clock ends at 00:00 despite the 61.9 seconds.
    recordings_made.last().callbacks.on_tick(61.9);
    recordings_made.last().callbacks.on_error("ffmpeg not found");
    drain_posts();
    EXPECT_FALSE(rec().task);
    EXPECT_EQ(status,
              (std::pair<std::string, std::string>{"Error al grabar: ffmpeg not found", "error"}));
    EXPECT_EQ(text(rec().timer_label), "00:00");
    EXPECT_EQ(cget(rec().pause_btn, "-text"), "\u275A\u275A");
    // Reports of the ended recording reach nothing.
    recordings_made.last().callbacks.on_tick(70);
    drain_posts();
    EXPECT_EQ(text(rec().timer_label), "00:00");
}

TEST_F(AudioControlsTest, ClockShowsWholeSeconds) {
    build();
    RecorderKit kit(host, devices, recordings_made.factory());
    // Below one second the clock shows dashes. Otherwise the fraction is cut, not rounded, so 61.9
    // gives 1:01, and hours appear when needed: 3725 = 3600 + 2 * 60 + 5 gives 1:02:05.
    const std::vector<std::pair<double, std::string>> rows = {
        {0.4, "--:--"}, {59, "0:59"}, {60, "1:00"}, {61.9, "1:01"}, {3725, "1:02:05"}};
    for (const auto& [seconds, shown] : rows) {
        SCOPED_TRACE(seconds);
        // Called on a separate kit with the section's own state, which shows that the label to
        // update comes from the state passed in.
        kit._update_rec_timer(rec(), seconds);
        EXPECT_EQ(text(rec().timer_label), shown);
    }
}

TEST_F(AudioControlsTest, CodecAndBitRateReachTheCommandAndANamedFile) {
    build_with_microphone();
    choose(screen->codec_combo, 1);  // wav
    click(rec().rec_btn);
    ASSERT_EQ(recordings_made.made.size(), 1u);
    const FakeRecording& recording = recordings_made.last();
    EXPECT_EQ(recording.output.parent_path(), recordings);
    // The recent list selects files by this same prefix, so a recording named otherwise would not
    // appear there.
    EXPECT_TRUE(recording.output.filename().string().starts_with("audio_"));
    EXPECT_EQ(recording.output.extension(), ".wav");
    // The command takes the device's source, not the "Mic" label the user picks from.
    EXPECT_THAT(recording.cmd, ::testing::Contains("mic.source"));
}

TEST_F(AudioControlsTest, OneScanAtATimeAndTheRefreshButtonShowsIt) {
    // The gate is closed before shown(), so the first scan is held open while the next two
    // requests arrive.
    scanner.gate = std::make_shared<std::latch>(1);
    build();
    screen->shown();
    devices._refresh_devices();
    devices._load_devices_async();  // asked while one runs: made once, after it
    EXPECT_EQ(cget(rec().refresh_btn, "-state"), "disabled");
    EXPECT_EQ(text(rec().refresh_btn), "  Detectando dispositivos...");
    // The scan counts itself before waiting at the gate, so 1 means it has started, not that it is
    // done.
    ASSERT_TRUE(pump_until([&] { return scanner.scans.load() == 1; }));
    drain_posts();
    // Still one after the drain: the two extra requests are waiting and did not start threads of
    // their own.
    EXPECT_EQ(scanner.scans.load(), 1);
    scanner.gate->count_down();
    // Three requests make two scans, as the two that came during the first are merged. The second
    // finds the latch already at zero and passes straight through. The loading flag is checked as
    // well because the count rises before a scan has returned its result.
    ASSERT_TRUE(pump_until([&] { return scanner.scans.load() == 2 && !devices._devices_loading; }));
    EXPECT_EQ(cget(rec().refresh_btn, "-state"), "normal");
    EXPECT_EQ(text(rec().refresh_btn), "  Actualizar dispositivos");
}

TEST_F(AudioControlsTest, ScanOutcomesWarnAndAVanishedMicrophoneIsNeverRecorded) {
    struct Row {
        std::optional<core::ScanError> error;
        std::vector<core::CaptureDevice> audio;
        // Empty when the scan found a device and no warning is expected.
        std::optional<std::string> key;
    };
    // The found device comes last, so the loop ends with "Mic" selected, which the check for a
    // vanished microphone after it needs.
    const std::vector<Row> rows = {
        {core::ScanError::ffmpeg_not_found, {}, "rec_ffmpeg_preparing"},
        {core::ScanError::scan_timeout, {}, "rec_scan_timeout"},
        {core::ScanError::scan_failed, {}, "rec_scan_failed"},
        {std::nullopt, {}, "rec_no_devices"},
        {std::nullopt, {{"Mic", "pulse", "mic"}}, std::nullopt},
    };
    build();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key.value_or("found"));
        {
            // The scan thread reads the result under this mutex. The inner block releases it
            // before the refresh, so the new scan is not kept waiting.
            const std::lock_guard lock(scanner.mutex);
            scanner.result = {};
            scanner.result.error = row.error;
            scanner.result.audio_devices = row.audio;
        }
        devices._refresh_devices();
        ASSERT_TRUE(pump_until([&] { return !devices._devices_loading; }));
        if (row.key) {
            EXPECT_EQ(status,
                      (std::pair<std::string, std::string>{translator.t(*row.key), "warning"}));
            EXPECT_EQ(text(rec().info_label), translator.t(*row.key));
        }
        // A scan without devices has to leave the combo empty, so that no stale choice can be
        // recorded.
        EXPECT_EQ(interp.call({screen->device_combo, "get"}), row.audio.empty() ? "" : "Mic");
    }
    // The last scan found nothing: REC warns and starts nothing.
    {
        const std::lock_guard lock(scanner.mutex);
        scanner.result = {};
    }
    devices._refresh_devices();
    ASSERT_TRUE(pump_until([&] { return !devices._devices_loading; }));
    click(rec().rec_btn);
    EXPECT_TRUE(recordings_made.made.empty());
    EXPECT_EQ(status.second, "warning");
}

TEST_F(AudioControlsTest, BuiltAfterAScanItShowsThatScansWarning) {
    // The window builds a section when it is first shown, maybe after another's scan.
    for (const auto error : {std::optional<core::ScanError>{core::ScanError::ffmpeg_not_found},
                             std::optional<core::ScanError>{}}) {
        {
            const std::lock_guard lock(scanner.mutex);
            scanner.result = {};
            scanner.result.error = error;
        }
        // No section exists during this scan, so its outcome has to be kept by the devices object
        // for build() to show.
        devices._refresh_devices();
        ASSERT_TRUE(pump_until([&] { return !devices._devices_loading; }));
        build();
        const std::string key = error ? "rec_ffmpeg_preparing" : "rec_no_devices";
        EXPECT_EQ(text(rec().info_label), translator.t(key));
        EXPECT_EQ(cget(rec().info_label, "-fg"), COLORS.warning);
        // Removing the section here makes the second case start like the first, with no section
        // present when its scan ends.
        screen.reset();
    }
}

TEST_F(AudioControlsTest, RecentListShowsTheNewestThirtyRecordingsOnly) {
    // Taken once so that the files are exactly one minute apart: audio_0 is the newest and
    // audio_30 the oldest, which is the one the limit of thirty drops.
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 31; ++i) {
        const fs::path file = recordings / ("audio_" + std::to_string(i) + ".mp3");
        testkit::write_file(file, std::string(1024, 'x'));
        fs::last_write_time(file, now - std::chrono::minutes(i));
    }
    // Not recordings of this list: another prefix, another extension, a temporary, a
    // folder with a recording's name.
    for (const char* name : {"screen_1.mp4", "audio_x.txt", "audio_y.audiotmp.m4a"}) {
        testkit::write_file(recordings / name, "x");
        // Dated a minute after the newest recording, these would head the list if they were not
        // filtered out.
        fs::last_write_time(recordings / name, now + std::chrono::minutes(1));
    }
    fs::create_directories(recordings / "audio_dir.mp3");
    build();
    screen->shown();
    const std::vector<std::string> shown = rows(rec().recent.listbox);
    ASSERT_EQ(shown.size(), 30u);
    // Rows and paths run in parallel, so a row's position finds its file.
    ASSERT_EQ(rec().recent.files.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(rec().recent.files[i].filename(), "audio_" + std::to_string(i) + ".mp3");
    }
    // The 1024 bytes written above read as 1.0 KB. The date is matched by shape alone, since it
    // depends on when the test runs.
    EXPECT_THAT(shown.front(),
                ::testing::MatchesRegex("  [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}  \\|  "
                                        "1\\.0 KB  \\|  audio_0\\.mp3"));
}

TEST_F(AudioControlsTest, EmptyListShowsTwoHintRowsWithoutPaths) {
    build();
    screen->shown();
    EXPECT_EQ(rows(rec().recent.listbox).size(), 2u);
    // The hints are plain rows with no entry in files, so a row number must not be used as an
    // index without checking it first.
    EXPECT_TRUE(rec().recent.files.empty());
}

TEST_F(AudioControlsTest, FolderChangeCancelledOrChosen) {
    build();
    RecorderKit kit(host, devices, recordings_made.factory());
    const std::string label = kit._build_output_folder_row(section);
    EXPECT_EQ(text(label), recordings.string());

    dialogs.answer_directory(std::nullopt);
    kit._change_recordings_folder(label);
    EXPECT_EQ(text(label), recordings.string());
    // Cancelling changes neither the label, the setting nor the status line, and the dialog had
    // opened at the current folder.
    EXPECT_EQ(settings.get_text(core::keys::RECORDINGS_DIR, ""), recordings.string());
    EXPECT_EQ(status.first, "");
    EXPECT_EQ(dialogs.calls().back().initial_dir, recordings.string());

    const fs::path other = home / "elsewhere";
    fs::create_directories(other);
    dialogs.answer_directory(other.string());
    kit._change_recordings_folder(label);
    EXPECT_EQ(text(label), other.string());
    EXPECT_EQ(settings.get_text(core::keys::RECORDINGS_DIR, ""), other.string());
    EXPECT_EQ(status,
              (std::pair<std::string, std::string>{"Carpeta de salida actualizada.", "success"}));
    // The next recording goes there.
    scanner.result.audio_devices = {{"Mic", "pulse", "mic"}};
    // First call to shown() in this test, so the scan starts here and the result above could be
    // set without the lock.
    screen->shown();
    ASSERT_TRUE(pump_until([&] { return devices._devices_loaded; }));
    click(rec().rec_btn);
    ASSERT_EQ(recordings_made.made.size(), 1u);
    // The folder was changed through a separate kit, so the section can learn of it only through
    // the shared setting, read when recording starts.
    EXPECT_EQ(recordings_made.last().output.parent_path(), other);
}

TEST_F(AudioControlsTest, AFolderTooLongForItsRowShowsItsEnd) {
    const fs::path deep = home / std::string(120, 'd') / "last";
    fs::create_directories(deep);
    // Stored before the row is built, so the long path is the label's first text.
    settings.set(core::keys::RECORDINGS_DIR, deep.string());
    build();
    RecorderKit kit(host, devices, recordings_made.factory());
    const std::string label = kit._build_output_folder_row(section);
    // Anchoring to "e" keeps the end of the path in view, where "last" is. This first check waits
    // because a label has no real width until it is laid out; the changes below act on a row
    // already laid out and are checked at once.
    ASSERT_TRUE(pump_until([&] { return cget(label, "-anchor") == "e"; }));

    dialogs.answer_directory(recordings.string());
    kit._change_recordings_folder(label);
    // A path that fits goes back to "w", so the anchor is decided again at each change of folder.
    EXPECT_EQ(cget(label, "-anchor"), "w");
    dialogs.answer_directory(deep.string());
    kit._change_recordings_folder(label);
    EXPECT_EQ(cget(label, "-anchor"), "e");
}

}  // namespace
}  // namespace tarvelo::gui::testing
