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
            out);
        task->start();
        EXPECT_TRUE(reports.wait_recorded(5.0, std::chrono::seconds(15)));
        task->stop();
        EXPECT_TRUE(reports.wait_outcome(15s));
        EXPECT_EQ(reports.done, out) << reports.error.value_or("");
        return probe_media(out);
    }
};

TEST_F(ScreenRecordingTest, TheWholeDesktop) {
    const auto media = record(std::nullopt, "desktop.mp4");
    ASSERT_TRUE(media);
    EXPECT_EQ(media->codec, "h264");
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

}  // namespace
}  // namespace tarvelo::core
