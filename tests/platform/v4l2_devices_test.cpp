/*
 * Checks how camera nodes are told from other video nodes by their capability bits, and how a
 * device folder is scanned. The first test passes bit masks straight to is_camera_node and needs
 * no hardware; the others point list_camera_nodes at a temporary folder.
 */
#include "platform/v4l2_devices.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include "testkit/files.h"
#include "testkit/temp_dir.h"

namespace tarvelo::platform {
namespace {

TEST(V4l2DevicesTest, OnlyNodesThatCaptureVideoAreCameras) {
    struct Case {
        const char* name;
        std::uint32_t capabilities;
        std::uint32_t device_caps;
        bool camera;
    };
    // The driver's capabilities cover all nodes of a device. With V4L2_CAP_DEVICE_CAPS set,
    // device_caps describes the one node, so this same mask gives a camera in one row and none in
    // the next. Without that flag, capabilities decide.
    const std::uint32_t both =
        V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
    const Case cases[] = {
        {"camera node", both, V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING, true},
        {"metadata node of the same camera", both, V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING,
         false},
        {"old driver without device caps", V4L2_CAP_VIDEO_CAPTURE, 0, true},
        {"output device", V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_DEVICE_CAPS, V4L2_CAP_VIDEO_OUTPUT,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_camera_node(c.capabilities, c.device_caps), c.camera);
    }
}

TEST(V4l2DevicesTest, NodesThatAreNoVideoDevicesAreSkipped) {
    testkit::TempDir dev;
    EXPECT_TRUE(list_camera_nodes(dev.path()).empty());
    // Files named like nodes answer no video ioctl; other names are not looked at.
    testkit::write_file(dev / "video0", "");
    testkit::write_file(dev / "video10", "");
    testkit::write_file(dev / "videox", "");
    testkit::write_file(dev / "null", "");
    EXPECT_TRUE(list_camera_nodes(dev.path()).empty());
}

TEST(V4l2DevicesTest, AFolderThatCannotBeReadIsAFailure) {
    testkit::TempDir dev;
    // A missing folder throws, while an empty one gives an empty list, so a caller can tell a
    // failed scan from no cameras.
    EXPECT_THROW(list_camera_nodes(dev / "missing"), CameraListError);
}

}  // namespace
}  // namespace tarvelo::platform
