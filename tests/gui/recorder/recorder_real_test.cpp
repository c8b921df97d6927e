// Real recordings and the real preview on the test's X display: ffmpeg records through
// the sections' own buttons.
#include <gmock/gmock.h>

#include "core/recorder/recording_fixture.h"
#include "gui/recorder/recorder_fixture.h"

namespace tarvelo::gui::testing {
namespace {

using core::testing::probe_media;
using namespace std::chrono_literals;

// Long enough for ffmpeg on a loaded machine; a passing test returns far sooner.
constexpr std::chrono::milliseconds SLOW{60000};

class RealRecorderTest : public RecorderTest {
  protected:
    // Waits until the clock shows `shown`.
    bool clock_reaches(const RecorderState& rec, const std::string& shown) {
        return pump_until([&] { return cget(rec.timer_label, "-text") == shown; }, SLOW);
    }
    // Stops through the button and waits for the done handler.
    void stop_and_wait(RecorderState& rec) {
        click(rec.stop_btn);
        ASSERT_TRUE(pump_until([&] { return !rec.task; }, SLOW));
    }
    void expect_saved(const RecorderState& rec, const std::string& prefix) {
        EXPECT_EQ(status.second, "success") << status.first;
        ASSERT_FALSE(rec.recent.files.empty());
        const std::filesystem::path file = rec.recent.files.front();
        EXPECT_TRUE(file.filename().string().starts_with(prefix));
        EXPECT_THAT(status.first, ::testing::HasSubstr(file.filename().string()));
        const auto media = probe_media(file);
        ASSERT_TRUE(media) << file;
        // The clock counts from ffmpeg's start; a loaded machine records fewer frames.
        EXPECT_GT(media->duration, 0.5);
    }

    FakeScanner scanner;
    RecorderDevices devices{host, scanner.scan()};
};

TEST_F(RealRecorderTest, RecordsTheDesktopWithAPauseFromItsButtons) {
    ScreenRecorderScreen screen(host, devices, ScreenRecorderParts{});
    show(screen.build(".w"));
    screen.shown();
    choose(screen.quality_combo, 0);
    choose(screen.fps_combo, 0);
    RecorderState& rec = screen.screen_rec;

    click(rec.rec_btn);
    ASSERT_TRUE(rec.task);
    ASSERT_TRUE(clock_reaches(rec, "0:01"));
    click(rec.pause_btn);
    EXPECT_EQ(cget(rec.info_label, "-text"), "En pausa");
    click(rec.pause_btn);
    EXPECT_EQ(cget(rec.info_label, "-text"), "Grabando...");
    ASSERT_TRUE(clock_reaches(rec, "0:03"));
    stop_and_wait(rec);
    expect_saved(rec, "screen_");
    screen.hidden();
}

TEST_F(RealRecorderTest, RecordsSoundFromItsButtons) {
    // A tone through the same builder stands in for a sound server's source.
    scanner.result.audio_devices = {{"Tone", "lavfi", "sine=frequency=440"}};
    AudioCaptureScreen screen(host, devices);
    show(screen.build(".w"));
    screen.shown();
    ASSERT_TRUE(pump_until([&] { return devices._devices_loaded; }));
    RecorderState& rec = screen.audio_cap;

    click(rec.rec_btn);
    ASSERT_TRUE(rec.task);
    ASSERT_TRUE(clock_reaches(rec, "0:03"));
    stop_and_wait(rec);
    expect_saved(rec, "audio_");
}

TEST_F(RealRecorderTest, PreviewShowsTheDesktopAndStopsWithTheSection) {
    // A red window on the right half of the screen, where the section is not.
    interp.call({"toplevel", ".red", "-bg", "#ff0000"});
    interp.call({"wm", "overrideredirect", ".red", 1});
    interp.call({"wm", "geometry", ".red", "800x800+1100+100"});
    ASSERT_TRUE(pump_until([&] { return interp.call_bool({"winfo", "viewable", ".red"}); }));
    ScreenRecorderScreen screen(host, devices, ScreenRecorderParts{});
    show(screen.build(".w"));
    screen.shown();
    ASSERT_TRUE(pump_until([&] { return screen.preview_photo != nullptr; }, 5s));
    const std::string photo = screen.preview_photo->name();
    EXPECT_EQ(interp.call_int({"image", "width", photo}), 400);
    EXPECT_EQ(interp.call_int({"image", "height", photo}), 225);
    // 1500,500 on a 1920x1080 screen.
    EXPECT_THAT(interp.call_list({photo, "get", 312, 104}),
                ::testing::ElementsAre("255", "0", "0"));

    screen.hidden();
    EXPECT_FALSE(screen.preview_job);
    ASSERT_TRUE(pump_until([&] { return !screen.preview_grab_pending; }));
    drain_posts();
    EXPECT_EQ(interp.timers_waiting(), 0u);
}

}  // namespace
}  // namespace tarvelo::gui::testing
