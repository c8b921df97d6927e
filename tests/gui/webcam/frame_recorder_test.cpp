// The frame recorder's video against the wall clock, with the real ffmpeg.
#include "gui/webcam/frame_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/child.h"
#include "testkit/temp_dir.h"

namespace tarvelo::gui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int FPS = 10;

// The frames ffmpeg counts in the file's video stream; -1 when it cannot tell.
long frames_in(const std::filesystem::path& file) {
    support::ChildOptions options;
    options.argv = {"ffprobe",
                    "-v",
                    "error",
                    "-count_frames",
                    "-select_streams",
                    "v:0",
                    "-show_entries",
                    "stream=nb_read_frames",
                    "-of",
                    "csv=p=0",
                    file.string()};
    const auto result = support::run(options);
    return result.exit.succeeded() ? std::stol(result.out) : -1;
}

TEST(FrameRecorderTest, AFirstFrameThatComesLateStandsForTheTimeBeforeIt) {
    const testkit::TempDir dir;
    const auto started = Clock::now();
    FrameRecorder recorder("ffmpeg", dir / "video.mp4", FPS);
    // A camera that takes its time to deliver, as one does when it has just been woken.
    std::this_thread::sleep_for(600ms);
    recorder.offer(cv::Mat(48, 64, CV_8UC3, cv::Scalar(0, 0, 255)));
    std::this_thread::sleep_for(400ms);
    recorder.end();
    const double recorded = std::chrono::duration<double>(Clock::now() - started).count();

    const FrameVideoOutcome outcome = recorder.finish(60s);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_NEAR(outcome.seconds, recorded, 1.5 / FPS);
    EXPECT_EQ(frames_in(dir / "video.mp4"), static_cast<long>(outcome.frames));
}

}  // namespace
}  // namespace tarvelo::gui
