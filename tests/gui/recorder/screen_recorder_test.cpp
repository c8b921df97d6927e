// The screen recorder section with a fake recording, scan, window list and grabber.
#include <gmock/gmock.h>

#include <algorithm>

#include "gui/recorder/recorder_fixture.h"

namespace tarvelo::gui::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Fixture for driving the section through its own widgets while the outside world is replaced. A
// test sets the fakes, calls build(), then clicks and reads back either the section's fields or
// the command line the fake recording was given. The preview stays off until shown() is called.
class ScreenRecorderTest : public RecorderTest {
  protected:
    // Call it after the fakes are set up. To build twice in one test, reset `screen` first: the
    // assignment below constructs the new section before it destroys the old one, and both would
    // use the path ".w".
    void build(std::chrono::milliseconds interval = std::chrono::milliseconds(500)) {
        ScreenRecorderParts parts;
        parts.recordings = recordings_made.factory();
        parts.pictures = pictures;
        // Reads the member at each call, so a test can change `windows` after build() and see the
        // change at the next refresh.
        parts.list_windows = [this] { return windows; };
        // The fake window's id doubles as its width: id 320 gives a rectangle of 320x100. A
        // preview test can thus tell from the picture's width which window was grabbed.
        parts.window_rect = [](std::uint64_t id) -> std::optional<platform::WindowRect> {
            return platform::WindowRect{0, 0, static_cast<int>(id), 100};
        };
        parts.preview_interval = interval;
        screen = std::make_unique<ScreenRecorderScreen>(host, devices, std::move(parts));
        section = screen->build(".w");
        show(section);
    }
    // The section is shown, as the window does it.
    void shown() {
        screen->shown();
        drain_posts();
    }
    // Waits for the grab under way to come back and be handled.
    bool grab_handled() {
        // The flag is also cleared by hidden(), so true means that no grab is pending, not that a
        // picture was shown.
        return pump_until([&] { return !screen->preview_grab_pending; });
    }
    // The word after the first `option` in the newest recording's command, as a list of one; empty
    // when the option is absent or is the last word. A failed comparison then prints the value
    // instead of reading past the end.
    std::vector<std::string> arg_after(const std::string& option) {
        const auto& cmd = recordings_made.last().cmd;
        const auto at = std::find(cmd.begin(), cmd.end(), option);
        return at == cmd.end() || at + 1 == cmd.end() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{*(at + 1)};
    }

    // Order matters from here on: `devices` is initialised from `scanner`, and `screen` comes
    // after the fakes its callbacks read, so it is destroyed before them.
    FakeScanner scanner;
    RecorderDevices devices{host, scanner.scan()};
    FakeRecordings recordings_made;
    std::shared_ptr<FakePictures> pictures = std::make_shared<FakePictures>();
    std::vector<core::OpenWindow> windows;
    std::unique_ptr<ScreenRecorderScreen> screen;
    std::string section;
};

TEST_F(ScreenRecorderTest, BuiltWithTheWholeScreenHighQualityThirtyAndNoSound) {
    build();
    EXPECT_EQ(screen->source_mode, "fullscreen");
    EXPECT_EQ(cget(screen->mode_buttons.at("fullscreen").widget, "-bg"), COLORS.accent);
    EXPECT_EQ(cget(screen->mode_buttons.at("window").widget, "-bg"), COLORS.bg_card);
    // Neither row belongs to the whole-screen mode, so both must be unmapped from the start and
    // not only after a first switch.
    EXPECT_FALSE(interp.call_bool({"winfo", "ismapped", screen->window_row}));
    EXPECT_FALSE(interp.call_bool({"winfo", "ismapped", screen->region_row}));
    EXPECT_EQ(interp.call({screen->quality_combo, "get"}), "Alta");
    EXPECT_EQ(interp.call({screen->fps_combo, "get"}), "30");
    EXPECT_EQ(interp.call({screen->audio_combo, "get"}), "Sin audio");
    EXPECT_EQ(interp.call_int(
                  {"winfo", "width", interp.call({"winfo", "parent", screen->preview_label})}),
              PREVIEW_WIDTH);
    EXPECT_FALSE(screen->screen_rec.task);
    // Building arms no preview timer; that is left to shown(), which this test does not call.
    EXPECT_FALSE(screen->preview_job);
}

TEST_F(ScreenRecorderTest, ModesShowTheirRowAndTheWindowListIsFilledOnce) {
    windows = {{"Editor", 11}, {"Terminal", 12}};
    build();
    click(screen->mode_buttons.at("window").widget);
    EXPECT_EQ(screen->source_mode, "window");
    EXPECT_EQ(cget(screen->mode_buttons.at("window").widget, "-bg"), COLORS.accent);
    EXPECT_EQ(cget(screen->mode_buttons.at("fullscreen").widget, "-bg"), COLORS.bg_card);
    EXPECT_TRUE(interp.call_bool({"winfo", "ismapped", screen->window_row}));
    EXPECT_EQ(interp.call({screen->window_combo, "get"}), "Editor");

    // Filled once: a later switch keeps the list and the choice until refreshed.
    choose(screen->window_combo, 1);
    // Changed behind the section's back: if the switch below read the list again, the combo would
    // show "Other" and the choice of "Terminal" would be lost.
    windows = {{"Other", 13}};
    click(screen->mode_buttons.at("region").widget);
    EXPECT_FALSE(interp.call_bool({"winfo", "ismapped", screen->window_row}));
    EXPECT_TRUE(interp.call_bool({"winfo", "ismapped", screen->region_row}));
    click(screen->mode_buttons.at("window").widget);
    EXPECT_EQ(interp.call({screen->window_combo, "get"}), "Terminal");
    screen->_refresh_window_list();
    EXPECT_EQ(interp.call({screen->window_combo, "get"}), "Other");

    click(screen->mode_buttons.at("fullscreen").widget);
    EXPECT_FALSE(interp.call_bool({"winfo", "ismapped", screen->window_row}));
    EXPECT_FALSE(interp.call_bool({"winfo", "ismapped", screen->region_row}));
}

TEST_F(ScreenRecorderTest, RecordsTheChosenWindowByItsId) {
    // The second title carries quotes and a non-ASCII letter, which must pass through the combo
    // unharmed. The recording is then identified by the id 12 and not by this text.
    windows = {{"Editor", 11}, {"Terminal \"two\" ñ", 12}};
    build();
    click(screen->mode_buttons.at("window").widget);
    choose(screen->window_combo, 1);
    click(screen->screen_rec.rec_btn);
    ASSERT_EQ(recordings_made.made.size(), 1u);
    const auto& cmd = recordings_made.last().cmd;
    EXPECT_THAT(cmd, Contains("-window_id"));
    EXPECT_EQ(arg_after("-window_id"), std::vector<std::string>{"12"});
}

TEST_F(ScreenRecorderTest, StartRefusesWithoutAWindowOrARegion) {
    struct Row {
        std::string mode;
        std::string warning;
    };
    // Both modes are left without a source: `windows` is empty and no region was picked. Each row
    // has its own warning, so a status left from the first round cannot satisfy the second.
    for (const Row& row : {Row{"window", "Selecciona una ventana para grabar."},
                           Row{"region", "Ningún área seleccionada"}}) {
        SCOPED_TRACE(row.mode);
        build();
        click(screen->mode_buttons.at(row.mode).widget);
        click(screen->screen_rec.rec_btn);
        EXPECT_TRUE(recordings_made.made.empty());
        EXPECT_EQ(status, (std::pair<std::string, std::string>{row.warning, "warning"}));
        EXPECT_FALSE(screen->screen_rec.task);
        screen.reset();
    }
}

TEST_F(ScreenRecorderTest, ChoicesAreKeptByPositionAcrossALanguageChange) {
    build();
    choose(screen->quality_combo, 0);  // "Baja"
    choose(screen->fps_combo, 0);
    // Looking the choices up by their text would now fail, as "Baja" is no longer a label of the
    // current language. Position 0 still has to give a -crf of 30 and a -framerate of 15.
    translator.set_lang("en");  // the combos still show the Spanish texts
    click(screen->screen_rec.rec_btn);
    ASSERT_EQ(recordings_made.made.size(), 1u);
    EXPECT_EQ(arg_after("-crf"), std::vector<std::string>{"30"});
    EXPECT_EQ(arg_after("-framerate"), std::vector<std::string>{"15"});
    EXPECT_THAT(recordings_made.last().cmd, ::testing::Not(Contains("pulse")));
}

TEST_F(ScreenRecorderTest, TheSoundSourceIsTheScannedDeviceAtThatPosition) {
    // Set before shown(), which starts the scan that reads it.
    scanner.result.audio_devices = {{"Mic one", "pulse", "mic1"}, {"Mic two", "pulse", "mic2"}};
    build();
    shown();
    ASSERT_TRUE(pump_until([&] { return devices._devices_loaded; }));
    EXPECT_THAT(interp.call_list({screen->audio_combo, "cget", "-values"}),
                ElementsAre("Sin audio", "Mic one", "Mic two"));
    // Position 0 is "Sin audio", so a device sits one place after its index in the scan: 2 means
    // the second device, mic2.
    choose(screen->audio_combo, 2);
    click(screen->screen_rec.rec_btn);
    ASSERT_EQ(recordings_made.made.size(), 1u);
    // "pulse" is followed directly by "-i", so it applies to the input named next, the microphone.
    EXPECT_EQ(arg_after("pulse"), std::vector<std::string>{"-i"});
    EXPECT_THAT(recordings_made.last().cmd, Contains("mic2"));

    // A scan that finds no microphone drops the choice: the next start records silence.
    recordings_made.last().callbacks.on_done(recordings_made.last().output);
    drain_posts();
    const std::string info_before = cget(screen->screen_rec.info_label, "-text");
    {
        // The lock ends with this block, before the rescan starts, so a scan that takes the mutex
        // does not have to wait for the test.
        const std::lock_guard lock(scanner.mutex);
        scanner.result.audio_devices.clear();
    }
    devices._refresh_devices();
    // _devices_loaded was already true after the first scan, so the end of this one is read from
    // _devices_loading.
    ASSERT_TRUE(pump_until([&] { return !devices._devices_loading; }));
    EXPECT_EQ(interp.call({screen->audio_combo, "get"}), "Sin audio");
    // The scan's warning reaches this section on the status line only.
    EXPECT_EQ(status.second, "warning");
    EXPECT_EQ(cget(screen->screen_rec.info_label, "-text"), info_before);
    click(screen->screen_rec.rec_btn);
    ASSERT_EQ(recordings_made.made.size(), 2u);
    EXPECT_THAT(recordings_made.last().cmd, ::testing::Not(Contains("pulse")));
}

TEST_F(ScreenRecorderTest, APickedRegionIsRecordedAndSurvivesModeSwitches) {
    build();
    click(screen->mode_buttons.at("region").widget);
    // Set directly in place of a drag on the overlay. The two switches that follow must leave it
    // alone, and its width and height then become the -video_size.
    screen->region = platform::WindowRect{200, 100, 300, 200};
    click(screen->mode_buttons.at("fullscreen").widget);
    click(screen->mode_buttons.at("region").widget);
    click(screen->screen_rec.rec_btn);
    ASSERT_EQ(recordings_made.made.size(), 1u);
    EXPECT_EQ(arg_after("-video_size"), std::vector<std::string>{"300x200"});
}

TEST_F(ScreenRecorderTest, PreviewShowsAShrunkPictureAndKeepsOneTimer) {
    build(std::chrono::hours(1));  // one step only: the timer never fires in the test
    // A closed latch holds the grab in its worker, which lets the test look at the section while a
    // picture is still on its way.
    pictures->gate = std::make_shared<std::latch>(1);
    shown();
    EXPECT_TRUE(screen->preview_grab_pending);
    ASSERT_TRUE(pump_until([&] { return pictures->grabs.load() == 1; }));
    // Shown again while the first grab runs: a retry, no second grab.
    screen->shown();
    drain_posts();
    EXPECT_EQ(pictures->grabs.load(), 1);
    // The one timer is the retry. A second one would leave two preview loops running side by side.
    EXPECT_EQ(interp.timers_waiting(), 1u);
    pictures->gate->count_down();
    ASSERT_TRUE(grab_handled());
    ASSERT_TRUE(screen->preview_photo);
    // 1920 pixels shrunk to 400 is a factor of 4.8, and 1080 / 4.8 gives the 225 below.
    EXPECT_EQ(interp.call_int({"image", "width", screen->preview_photo->name()}), 400);
    EXPECT_EQ(interp.call_int({"image", "height", screen->preview_photo->name()}), 225);
    EXPECT_TRUE(screen->preview_job);
    // Still one: handling the picture must replace the waiting retry, not add a timer to it.
    EXPECT_EQ(interp.timers_waiting(), 1u);
}

TEST_F(ScreenRecorderTest, LeavingDuringAGrabDropsItsPictureAndLeavesNoTimer) {
    build(std::chrono::hours(1));
    pictures->gate = std::make_shared<std::latch>(1);
    // The gate is replaced further down; this copy is what still lets the test release the first
    // grab.
    const auto held = pictures->gate;
    shown();
    ASSERT_TRUE(pump_until([&] { return pictures->grabs.load() == 1; }));
    screen->hidden();
    EXPECT_FALSE(screen->preview_job);
    EXPECT_FALSE(screen->preview_grab_pending);
    const std::uint64_t generation = screen->preview_generation;

    // Back while the old grab still runs: a new grab starts at once.
    pictures->gate = std::make_shared<std::latch>(0);
    screen->shown();
    ASSERT_TRUE(pump_until([&] { return screen->preview_photo != nullptr; }));
    // The late picture would be a different photo, so comparing with this one shows whether it got
    // through.
    const PhotoPtr fresh = screen->preview_photo;
    // The old grab ends now: its picture is dropped and it arms nothing.
    held->count_down();
    ASSERT_TRUE(pump_until([&] { return pictures->grabs.load() == 2; }));
    drain_posts();
    tk::pump_idle(interp);
    EXPECT_EQ(screen->preview_photo, fresh);
    EXPECT_EQ(interp.timers_waiting(), 1u);

    screen->hidden();
    screen->hidden();
    // Counted since the value was read above: one shown() and two hidden() calls move the
    // generation by exactly two, even though the second hidden() finds nothing left to stop.
    EXPECT_EQ(screen->preview_generation, generation + 2);
    EXPECT_EQ(interp.timers_waiting(), 0u);
}

TEST_F(ScreenRecorderTest, StalePictureOfAnEarlierRunIsDropped) {
    build(std::chrono::hours(1));
    pictures->gate = std::make_shared<std::latch>(1);
    shown();
    screen->hidden();
    // Hands the handler a picture directly, marked with the generation before the current one, as
    // a grab that outlived its run would be. It must neither show it nor arm the timer.
    screen->_apply_screen_preview_frame(cv::Mat(10, 10, CV_8UC4, cv::Scalar(1, 2, 3, 255)),
                                        screen->preview_generation - 1);
    EXPECT_FALSE(screen->preview_photo);
    EXPECT_FALSE(screen->preview_job);
    // Opens the gate for the held grab; a worker still waiting on the latch could not finish.
    pictures->gate->count_down();
}

TEST_F(ScreenRecorderTest, PreviewFollowsTheSourceAtEachStep) {
    windows = {{"Editor", 320}};
    build(std::chrono::milliseconds(1));
    click(screen->mode_buttons.at("window").widget);
    shown();
    ASSERT_TRUE(pump_until([&] {
        // No photo exists before the first picture arrives, hence the null check. The width 320 is
        // the window's id; being below 400, it is not shrunk.
        return screen->preview_photo &&
               interp.call_int({"image", "width", screen->preview_photo->name()}) == 320;
    }));
    click(screen->mode_buttons.at("region").widget);
    screen->region = platform::WindowRect{0, 0, 120, 60};
    // The source changes without restarting the preview: the next step has to read the mode and
    // region anew. A width of 120 also shows that small pictures are not enlarged.
    ASSERT_TRUE(pump_until([&] {
        return interp.call_int({"image", "width", screen->preview_photo->name()}) == 120;
    }));
    screen->hidden();
    ASSERT_TRUE(grab_handled());
}

TEST_F(ScreenRecorderTest, GreenControlsFollowTheRecording) {
    build();
    RecorderState& rec = screen->screen_rec;
    // Reads all the controls together, so each step also checks what must not change, such as the
    // record button's text.
    const auto look = [&] {
        return std::vector<std::string>{cget(rec.rec_btn, "-text"), cget(rec.pause_btn, "-text"),
                                        cget(rec.pause_btn, "-bg"), cget(rec.info_label, "-text")};
    };
    const std::string start = "\u25CF  Iniciar grabaci\u00F3n";
    const std::string pause = "\u275A\u275A  Pausar";
    EXPECT_THAT(look(),
                ElementsAre(start, pause, COLORS.warning, "Haz clic en REC para empezar a grabar"));
    click(rec.rec_btn);
    ASSERT_EQ(recordings_made.made.size(), 1u);
    EXPECT_THAT(look(), ElementsAre(start, pause, COLORS.warning, "Grabando..."));
    click(rec.pause_btn);
    EXPECT_THAT(look(), ElementsAre(start, "\u25B6  Reanudar", COLORS.rec_green, "En pausa"));
    click(rec.pause_btn);
    EXPECT_THAT(look(), ElementsAre(start, pause, COLORS.warning, "Grabando..."));
    click(rec.stop_btn);
    EXPECT_EQ(recordings_made.last().stops, 1);
}

TEST_F(ScreenRecorderTest, NoTextIsCutBesideTheSidebarOfTheSmallestWindow) {
    // The content area of a 980-pixel window, in both languages, each button paused too.
    interp.call({"wm", "geometry", ".w", "755x666+0+0"});
    for (const std::string lang : {"es", "en"}) {
        SCOPED_TRACE(lang);
        translator.set_lang(lang);
        build();
        click(screen->screen_rec.rec_btn);
        // The order matters: the first round measures the running state, then the second presses
        // pause and measures the longer or shorter text that replaces it.
        for (const bool paused : {false, true}) {
            if (paused) {
                click(screen->screen_rec.pause_btn);
            }
            // Tk lays widgets out when idle; without this the widths would be those from before
            // the text changed.
            tk::pump_idle(interp);
            std::vector<std::string> buttons{screen->screen_rec.rec_btn,
                                             screen->screen_rec.pause_btn,
                                             screen->screen_rec.stop_btn};
            for (const auto& [mode, button] : screen->mode_buttons) {
                buttons.push_back(button.widget);
            }
            for (const std::string& button : buttons) {
                SCOPED_TRACE(cget(button, "-text"));
                // Tk gives a button less than its requested width when space runs out, and its
                // text is then cut.
                EXPECT_GE(interp.call_int({"winfo", "width", button}),
                          interp.call_int({"winfo", "reqwidth", button}));
                const long long right = interp.call_int({"winfo", "rootx", button}) +
                                        interp.call_int({"winfo", "width", button});
                EXPECT_LE(right, 755);
            }
        }
        screen.reset();
    }
}

// The rectangle is given as x, y, width, height, but the text puts the size first: {200, 100, 300,
// 200} reads 300×200 at (200, 100).
TEST(RegionText, SizeTimesSizeAndPlace) {
    EXPECT_EQ(region_text({200, 100, 300, 200}), "300\u00D7200 (200, 100)");
    EXPECT_EQ(region_text({0, 0, 640, 480}), "640\u00D7480 (0, 0)");
}

}  // namespace
}  // namespace tarvelo::gui::testing
