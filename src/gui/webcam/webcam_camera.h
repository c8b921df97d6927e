#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/recorder/capture_commands.h"
#include "gui/webcam/camera.h"

namespace tarvelo::gui {

// Opens the camera of `device` and returns it once it has delivered a frame, else null.
// Each attempt adds a line to `log`, the report of webcam_preview_debug.log.
using CameraOpener = std::function<std::unique_ptr<Camera>(const core::CaptureDevice& device,
                                                           std::vector<std::string>& log)>;

// OpenCV on the device's V4L2 node: the V4L2 back end, then whichever OpenCV picks.
// The camera module is loaded at the first opening.
CameraOpener opencv_cameras();

// Loads the camera module beside the program once; empty when it is there, else why not.
std::string camera_library_problem();

// The first lines of a camera opening's report: the device and the library's version.
std::vector<std::string> camera_log_head(const core::CaptureDevice& device);

// `text` as a quoted literal: single quotes, or double ones when it holds a single
// quote and no double one; backslashes, the quote and unprintable bytes escaped.
std::string quoted_literal(std::string_view text);

// Rewrites webcam_preview_debug.log in `dir` with `lines`, one per line; failures are
// ignored, the preview goes on without its log.
void log_webcam_preview_attempt(const std::filesystem::path& dir,
                                const std::vector<std::string>& lines);

}  // namespace tarvelo::gui
