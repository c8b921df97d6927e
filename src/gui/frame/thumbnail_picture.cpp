/*
 * Turns the bytes of one cached image file into a small RGBA picture. The declared size is checked
 * before any pixel is decoded, then sets both the final size and how far the decoder may reduce. A
 * failure, thrown or returned, ends as an empty Mat.
 */
#include "gui/frame/thumbnail_picture.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/kit/widget_kit_raster.h"
#include "support/file_read.h"

namespace tarvelo::gui {
namespace {

// The strongest reduction that still leaves twice the pixels the box shows, so the
// final shrink stays clean. JPEG decodes straight to the reduced size; other formats are
// decoded whole and reduced after.
int read_flags(ImageSize picture, ImageSize shown) {
    static constexpr std::pair<std::uint32_t, int> REDUCTIONS[] = {
        {8, cv::IMREAD_REDUCED_COLOR_8},
        {4, cv::IMREAD_REDUCED_COLOR_4},
        {2, cv::IMREAD_REDUCED_COLOR_2},
    };
    // Strongest first, so the first match wins. A 640 x 480 picture shows as 64 x 48: an eighth
    // gives 80 x 60, short of the wanted 128 x 96, so the quarter, 160 x 120, is taken.
    for (const auto& [factor, flags] : REDUCTIONS) {
        if (picture.width / factor >= 2 * shown.width &&
            picture.height / factor >= 2 * shown.height) {
            return flags;
        }
    }
    return cv::IMREAD_COLOR;
}

}  // namespace

ImageSize thumbnail_size(ImageSize picture) {
    const double scale = std::min({1.0, static_cast<double>(THUMB_W) / picture.width,
                                   static_cast<double>(THUMB_H) / picture.height});
    const auto side = [scale](std::uint32_t length, int box) {
        // A very flat picture would round to no height: 4000 x 10 scales by 0.02 to 80 x 0.2, and
        // the lower bound makes that 80 x 1.
        return static_cast<std::uint32_t>(std::clamp<long>(std::lround(length * scale), 1, box));
    };
    return {side(picture.width, THUMB_W), side(picture.height, THUMB_H)};
}

cv::Mat load_thumbnail(const std::filesystem::path& file) noexcept {
    try {
        const std::string bytes = support::read_whole_file(file, MAX_THUMBNAIL_BYTES);
        if (!thumbnail_size_allowed(bytes)) {
            return {};
        }
        const ImageSize picture = *declared_image_size(bytes);
        const ImageSize shown = thumbnail_size(picture);
        // Wraps the bytes without copying them, so `bytes` must stay alive and unchanged until
        // imdecode returns. The cast is there because Mat takes a non-const pointer; decoding only
        // reads.
        const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8UC1,
                              const_cast<char*>(bytes.data()));
        const cv::Mat decoded = cv::imdecode(encoded, read_flags(picture, shown));
        if (decoded.empty()) {
            return {};
        }
        cv::Mat rgba;
        cv::cvtColor(decoded, rgba, cv::COLOR_BGR2RGBA);
        const int width = static_cast<int>(shown.width);
        const int height = static_cast<int>(shown.height);
        if (rgba.cols == width && rgba.rows == height) {
            return rgba;
        }
        return resize_lanczos(rgba, width, height);
    } catch (...) {
        return {};
    }
}

}  // namespace tarvelo::gui
