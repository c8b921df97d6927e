/*
 * Grabs the X screen as OpenCV pictures and prepares them for display. A grab turns the
 * four-channel pixels of platform::ScreenGrabber into BGR; fit_picture and to_rgba then shrink a
 * picture and convert it for Tk. The two helpers keep no state, while grabs through one object
 * take turns on its mutex.
 */
#include "gui/recorder/screen_pictures.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/screen_grab.h"

namespace tarvelo::gui {

namespace {

class X11ScreenPictures : public ScreenPictures {
  public:
    cv::Mat grab(const std::optional<platform::WindowRect>& box) override {
        // One connection, one request at a time: a preview grab that outlived its run
        // may still be under way beside the next one.
        const std::lock_guard lock(_mutex);
        const std::optional<platform::ScreenPixels> pixels = _grabber.grab(box);
        if (!pixels) {
            return {};
        }
        // This matrix only borrows the pixels, hence the const_cast; cvtColor reads them and
        // writes to a matrix of its own, so the result outlives `pixels`.
        const cv::Mat bgrx(pixels->height, pixels->width, CV_8UC4,
                           const_cast<std::uint8_t*>(pixels->bgrx.data()));
        cv::Mat bgr;
        cv::cvtColor(bgrx, bgr, cv::COLOR_BGRA2BGR);
        return bgr;
    }

  private:
    std::mutex _mutex;
    platform::ScreenGrabber _grabber;
};

}  // namespace

std::shared_ptr<ScreenPictures> x11_screen_pictures() {
    return std::make_shared<X11ScreenPictures>();
}

cv::Mat fit_picture(const cv::Mat& picture, int width, int height) {
    if (picture.empty() || (picture.cols <= width && picture.rows <= height)) {
        return picture;
    }
    // The tighter side decides: 1920x1200 into 400x225 gives min(0.208, 0.1875), so the result is
    // 360x225.
    const double scale = std::min(static_cast<double>(width) / picture.cols,
                                  static_cast<double>(height) / picture.rows);
    // The lower bound keeps very flat pictures valid: 3000x2 at scale 0.1 would round to a height
    // of 0, which resize refuses.
    const int w = std::clamp(static_cast<int>(std::lround(picture.cols * scale)), 1, width);
    const int h = std::clamp(static_cast<int>(std::lround(picture.rows * scale)), 1, height);
    cv::Mat small;
    cv::resize(picture, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    return small;
}

cv::Mat to_rgba(const cv::Mat& bgr) {
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    return rgba;
}

}  // namespace tarvelo::gui
