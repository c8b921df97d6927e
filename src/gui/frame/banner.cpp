/*
 * Finds the banner pictures and turns one into a strip of exactly the requested size.
 * list_banner_files gives the names, banner_height derives the strip's height from its width, and
 * render_banner decodes a file, asks cover_cut for the scale and offset, and copies the visible
 * part onto an opaque black strip.
 */
#include "gui/frame/banner.h"

#include <algorithm>

#include "gui/kit/widget_kit_raster.h"
#include "support/text.h"

namespace tarvelo::gui {
namespace {

bool has_image_extension(const std::string& file_name) {
    const std::string name = support::lower_case(file_name);
    return std::any_of(std::begin(BANNER_IMAGE_EXTS), std::end(BANNER_IMAGE_EXTS),
                       [&](std::string_view ext) { return name.ends_with(ext); });
}

// Halves rounding down, where plain division rounds towards zero: -3 gives -2, not -1.
int floor_half(int value) {
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

}  // namespace

std::vector<std::string> list_banner_files(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overloads keep a missing or unreadable folder from throwing; the error ends
    // the loop instead.
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (has_image_extension(name)) {
            names.push_back(std::move(name));
        }
    }
    // A failure midway also discards the names gathered so far, so callers never get a partial
    // list.
    if (error) {
        return {};
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Takes a share of the width and clamps it: 800 wide gives 136, 500 gives 85 and is raised to 110,
// 2000 gives 340 and is cut to 210.
int banner_height(int width) {
    const int wanted = static_cast<int>(width * BANNER_HEIGHT_RATIO);
    return std::max(BANNER_MIN_HEIGHT, std::min(BANNER_MAX_HEIGHT, wanted));
}

// Scales by the side that leaves no gap and centres the excess. For a 1000 x 170 strip, an 800 x
// 100 picture becomes 1360 x 170 with left = 180, and a 1600 x 400 one becomes 1000 x 250 with top
// = 40. src_h and height must not be 0.
CoverCut cover_cut(int src_w, int src_h, int width, int height) {
    const double src_ratio = static_cast<double>(src_w) / src_h;
    const double target_ratio = static_cast<double>(width) / height;
    CoverCut cut;
    if (src_ratio > target_ratio) {
        cut.new_h = height;
        cut.new_w = std::max(1, static_cast<int>(height * src_ratio));
    } else {
        cut.new_w = width;
        cut.new_h = std::max(1, static_cast<int>(width / src_ratio));
    }
    cut.left = floor_half(cut.new_w - width);
    cut.top = floor_half(cut.new_h - height);
    return cut;
}

std::optional<cv::Mat> render_banner(const std::filesystem::path& file, int width, int height) {
    cv::Mat picture = read_rgba(file);
    if (picture.empty()) {
        return std::nullopt;
    }
    // The strip is opaque: transparency in the picture is dropped, as a conversion to RGB
    // would.
    std::vector<cv::Mat> channels;
    cv::split(picture, channels);
    channels[3].setTo(255);
    cv::merge(channels, picture);
    const CoverCut cut = cover_cut(picture.cols, picture.rows, width, height);
    const cv::Mat scaled = resize_lanczos(picture, cut.new_w, cut.new_h);
    // A cut reaching past the scaled picture (a pixel lost to rounding) shows black there.
    cv::Mat strip(height, width, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    const cv::Rect wanted(cut.left, cut.top, width, height);
    // Clips the wanted area to the scaled picture, as taking a region outside a cv::Mat throws.
    const cv::Rect inside = wanted & cv::Rect(0, 0, scaled.cols, scaled.rows);
    if (!inside.empty()) {
        // Shifts the clipped area into strip coordinates. If the picture is one pixel too narrow,
        // left is -1, so it lands at column 1 and column 0 stays black.
        scaled(inside).copyTo(strip(inside - wanted.tl()));
    }
    return strip;
}

}  // namespace tarvelo::gui
