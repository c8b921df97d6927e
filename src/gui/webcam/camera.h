#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace tarvelo::gui {

// One open camera. read() waits for the camera's next frame (BGR); it is called on the
// capture thread only, so a camera that stalls never holds up the window.
class Camera {
  public:
    virtual ~Camera() = default;
    // False when no frame came; the caller counts failures in a row.
    virtual bool read(cv::Mat& frame) = 0;
};

// The camera module, loaded at the first camera opening rather than at start: OpenCV's
// video back ends bring some two hundred libraries with them. Its one entry point opens
// a V4L2 node, adds a line to `log` per back end tried, and returns an owned camera
// that has delivered a frame, or null.
inline constexpr char CAMERA_MODULE_FILE[] = "libtarvelo_camera.so";
inline constexpr char CAMERA_MODULE_ENTRY[] = "tarvelo_open_camera";
using OpenCameraEntry = Camera* (*)(const std::string& node, std::vector<std::string>& log);

}  // namespace tarvelo::gui
