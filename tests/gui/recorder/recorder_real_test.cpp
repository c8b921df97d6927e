// Real recordings and the real preview on the test's X display: ffmpeg records through
// the sections' own buttons.
#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <sstream>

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
    // The seconds the clock shows ("0:03", "1:02:05"); 0 before its first tick.
    double clock_seconds(const RecorderState& rec) {
        double seconds = 0;
        std::stringstream text(cget(rec.timer_label, "-text"));
        for (std::string part; std::getline(text, part, ':');) {
            if (part.empty() || !std::all_of(part.begin(), part.end(), ::isdigit)) {
                return 0;
            }
            seconds = seconds * 60 + std::stoi(part);
        }
        return seconds;
    }
    // Ticks come about once a second, so the clock may step over a given second.
    bool clock_reaches(const RecorderState& rec, double seconds) {
        return pump_until([&] { return clock_seconds(rec) >= seconds; }, SLOW);
    }
    // ffmpeg writes its file once the first captured frame or sound is encoded: the
    // clock, which counts from ffmpeg's start, from then on measures what is recorded.
    std::optional<double> clock_when_recording_begins(const RecorderState& rec) {
        const bool begun = pump_until(
            [&] {
                for (const auto& entry : std::filesystem::directory_iterator(recordings)) {
                    if (entry.is_regular_file() && entry.file_size() > 0) {
                        return true;
                    }
                }
                return false;
            },
            SLOW);
        return begun ? std::optional<double>(clock_seconds(rec)) : std::nullopt;
    }
    // Stops through the button and waits for the done handler.
    void stop_and_wait(RecorderState& rec) {
        click(rec.stop_btn);
        ASSERT_TRUE(pump_until([&] { return !rec.task; }, SLOW));
    }
    // The new file heads the list and is named on the status line; ffprobe reads at
    // least `seconds` of it.
    void expect_saved(const RecorderState& rec, const std::string& prefix, double seconds) {
        EXPECT_EQ(status.second, "success") << status.first;
        ASSERT_FALSE(rec.recent.files.empty());
        const std::filesystem::path file = rec.recent.files.front();
        const std::string name = file.filename().string();
        EXPECT_TRUE(name.starts_with(prefix));
        EXPECT_THAT(rows(rec.recent.listbox).front(), ::testing::HasSubstr(name));
        EXPECT_THAT(status.first, ::testing::HasSubstr(name));
        const auto media = probe_media(file);
        ASSERT_TRUE(media) << file;
        EXPECT_GE(media->duration, seconds);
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
    const auto begun = clock_when_recording_begins(rec);
    ASSERT_TRUE(begun);
    ASSERT_TRUE(clock_reaches(rec, *begun + 1));
    click(rec.pause_btn);
    EXPECT_EQ(cget(rec.info_label, "-text"), "En pausa");
    click(rec.pause_btn);
    EXPECT_EQ(cget(rec.info_label, "-text"), "Grabando...");
    // The clock's whole seconds lag the time recorded by less than one.
    ASSERT_TRUE(clock_reaches(rec, *begun + 3));
    stop_and_wait(rec);
    expect_saved(rec, "screen_", 2.0);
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
    const auto begun = clock_when_recording_begins(rec);
    ASSERT_TRUE(begun);
    ASSERT_TRUE(clock_reaches(rec, *begun + 3));
    stop_and_wait(rec);
    expect_saved(rec, "audio_", 2.0);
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
    // 1500,500 on a 1920x1080 screen. Tests beside this one share the display and may
    // cover it for a moment; a later picture shows it again.
    EXPECT_TRUE(pump_until([&] {
        return interp.call_list({screen.preview_photo->name(), "get", 312, 104}) ==
               std::vector<std::string>{"255", "0", "0"};
    }));

    screen.hidden();
    EXPECT_FALSE(screen.preview_job);
    ASSERT_TRUE(pump_until([&] { return !screen.preview_grab_pending; }));
    drain_posts();
    EXPECT_EQ(interp.timers_waiting(), 0u);
}

}  // namespace
}  // namespace tarvelo::gui::testing
