/*
 * Records the X display with the real ffmpeg and checks each file with ffprobe: the whole desktop,
 * a region and one window give H.264 video with even sides, while a withdrawn window must end in
 * an error and leave no file. The successful cases go through one helper that starts the task,
 * waits for media and about two seconds of recording, stops it and probes the file once the
 * outcome is in. The window cases first open a Tk window and look it up in the window list,
 * because the capture needs the id found there.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "core/recorder/capture_commands.h"
#include "core/recorder/recording_fixture.h"
#include "core/recorder/window_list.h"
#include "testkit/temp_dir.h"
#include "tk/fixture.h"
#include "tk/pump.h"

namespace tarvelo::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::MediaInfo;
using testing::probe_media;
using testing::TaskReports;

class ScreenRecordingTest : public tk::testing::TkTest {
  protected:
    testkit::TempDir dir;

    CaptureScreen screen() const {
        const auto found = platform::default_screen();
        return found ? CaptureScreen{found->display, found->width, found->height} : CaptureScreen{};
    }

    // Records about two seconds of `source` and returns what ffprobe reads of the file.
    std::optional<MediaInfo> record(const std::optional<CaptureSource>& source,
                                    const std::string& name) {
        const fs::path out = dir / name;
        TaskReports reports;
        auto task = reports.make(
            build_screen_record_cmd(
                "ffmpeg", out, {.fps = 10, .quality = "low", .source = source, .screen = screen()}),
            out, {.tick_period = 100ms});
        task->start();
        // The checks up to the probe are EXPECTs, since an ASSERT cannot be used in a function
        // that returns a value. A failed wait therefore still reaches stop(), and the caller's
        // ASSERT on the result ends the test.
        EXPECT_TRUE(testing::wait_first_media(*task));
        EXPECT_TRUE(reports.wait_recorded(2.0, testing::FFMPEG_LIMIT));
        task->stop();
        EXPECT_TRUE(reports.wait_outcome(testing::FFMPEG_LIMIT));
        EXPECT_EQ(reports.done, out) << reports.error.value_or("");
        // Probed only after the outcome, as ffmpeg completes an mp4 when it closes the file.
        return probe_media(out);
    }

    // A shown test window with `title`, as the window list gives it.
    std::optional<OpenWindow> show_window(const std::string& title, const std::string& geometry) {
        interp.call({"toplevel", ".w"});
        interp.call({"wm", "title", ".w", title});
        interp.call({"wm", "geometry", ".w", geometry});
        interp.call({"frame", ".w.f", "-background", "#3060c0"});
        interp.call({"pack", ".w.f", "-fill", "both", "-expand", "1"});
        std::optional<OpenWindow> found;
        // The window is mapped only while Tk handles its events, so the list is polled from inside
        // the pump. At the deadline the result is still empty.
        tk::pump_until(
            interp,
            [&] {
                // With equal titles the last match wins, so callers put the process id in the
                // title.
                for (const auto& window : list_open_windows()) {
                    if (window.title == title) {
                        found = window;
                    }
                }
                return found.has_value();
            },
            tk::testing::DEADLINE);
        return found;
    }
};

TEST_F(ScreenRecordingTest, TheWholeDesktop) {
    const auto media = record(std::nullopt, "desktop.mp4");
    ASSERT_TRUE(media);
    EXPECT_EQ(media->codec, "h264");
    // An odd side loses one pixel: 1367 is expected as 1366, and 768 stays 768.
    EXPECT_EQ(media->width, screen().width - screen().width % 2);
    EXPECT_EQ(media->height, screen().height - screen().height % 2);
}

TEST_F(ScreenRecordingTest, AnOddRegionIsRecordedEven) {
    CaptureSource region;
    region.mode = "region";
    region.x = 10;
    region.y = 20;
    region.w = 641;
    region.h = 481;
    const auto media = record(region, "region.mp4");
    ASSERT_TRUE(media);
    EXPECT_EQ(media->codec, "h264");
    EXPECT_EQ(media->width, 640);
    EXPECT_EQ(media->height, 480);
}

TEST_F(ScreenRecordingTest, OneWindowByItsId) {
    // 321x201 is odd both ways, so the file must come out as 320x200.
    const auto window = show_window("Window " + std::to_string(::getpid()), "321x201+30+40");
    ASSERT_TRUE(window);
    CaptureSource source;
    source.mode = "window";
    source.title = window->title;
    source.window_id = window->id;
    const auto media = record(source, "window.mp4");
    ASSERT_TRUE(media);
    EXPECT_EQ(media->codec, "h264");
    EXPECT_EQ(media->width, 320);
    EXPECT_EQ(media->height, 200);
}

// x11grab cannot read a window that is not shown; ffmpeg then ends with code 0 and a
// file without a frame, which is no recording.
TEST_F(ScreenRecordingTest, AWindowNoLongerShownFailsWithFfmpegsReason) {
    const std::string title = "Withdrawn " + std::to_string(::getpid());
    const auto window = show_window(title, "200x100+30+40");
    ASSERT_TRUE(window);
    interp.call({"wm", "withdraw", ".w"});
    // Withdrawing takes effect only as events are handled. Starting ffmpeg earlier could still
    // catch the window on screen.
    ASSERT_TRUE(tk::pump_until(
        interp,
        [&] {
            const auto windows = list_open_windows();
            return std::none_of(windows.begin(), windows.end(),
                                [&](const OpenWindow& w) { return w.title == title; });
        },
        tk::testing::DEADLINE));

    CaptureSource source;
    source.mode = "window";
    source.title = title;
    // The id was read while the window was shown; withdrawing hides the window without destroying
    // it.
    source.window_id = window->id;
    const fs::path out = dir / "withdrawn.mp4";
    TaskReports reports;
    auto task = reports.make(
        build_screen_record_cmd("ffmpeg", out, {.fps = 10, .source = source, .screen = screen()}),
        out);
    task->start();
    // There is no stop() here: ffmpeg has to end by itself.
    ASSERT_TRUE(reports.wait_outcome(testing::FFMPEG_LIMIT));
    ASSERT_TRUE(reports.error);
    // Only the prefix is compared, as the rest is ffmpeg's own wording.
    EXPECT_TRUE(reports.error->starts_with("Recording process exited with code 0: "))
        << *reports.error;
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace tarvelo::core
