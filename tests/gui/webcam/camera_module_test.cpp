// The camera library is loaded at the first camera opening, not with the program.
// This program does not link OpenCV's video library itself, so its maps show when the
// module brought it in.
#include <gmock/gmock.h>

#include <fstream>
#include <string>

#include "gui/webcam/webcam_camera.h"
#include "platform/folders.h"

namespace tarvelo::gui {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

bool video_library_loaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libopencv_videoio") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(CameraModuleTest, TheVideoLibraryLoadsOnlyWithTheFirstOpening) {
    EXPECT_FALSE(video_library_loaded());
    std::vector<std::string> log;
    const auto camera = opencv_cameras()(
        {"Nothing", "v4l2", (platform::executable_dir() / "no-such-node").string()}, log);
    EXPECT_FALSE(camera);
    EXPECT_EQ(camera_library_problem(), "");
    EXPECT_TRUE(video_library_loaded());
    EXPECT_THAT(log, ElementsAre(StartsWith("CAP_V4L2: "), StartsWith("default (CAP_ANY): "),
                                 "RESULT: could not open this camera with any backend"));
}

}  // namespace
}  // namespace tarvelo::gui
