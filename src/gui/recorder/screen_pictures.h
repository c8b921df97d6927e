#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <optional>

#include "platform/x11_windows.h"

namespace tarvelo::gui {

// Pictures of the screen for the live preview and the region picker: the X display's in
// the program, a fake in tests. Safe from any thread.
class ScreenPictures {
  public:
    virtual ~ScreenPictures() = default;
    // The part of `box` on the screen, or the whole screen, as BGR (CV_8UC3); empty when
    // nothing could be grabbed.
    virtual cv::Mat grab(const std::optional<platform::WindowRect>& box) = 0;
};

// The default screen of $DISPLAY, over one connection of its own.
std::shared_ptr<ScreenPictures> x11_screen_pictures();

// `picture` shrunk by area averaging to the largest size within `width` x `height` that
// keeps its proportions; a picture that fits already is returned as it is.
cv::Mat fit_picture(const cv::Mat& picture, int width, int height);

// A BGR picture as the RGBA pixels a Tk photo takes, fully opaque.
cv::Mat to_rgba(const cv::Mat& bgr);

}  // namespace tarvelo::gui
