/*
 * Draws rounded shapes and decodes image files, both into 8-bit RGBA matrices. Shapes are painted
 * with hard edges at DRAW_SCALE times their size and then shrunk by resize_lanczos, which smooths
 * them. File bytes pass from read_rgba to decode_rgba, which brings the accepted depths and
 * channel counts to one layout. Unreadable input gives an empty Mat, so callers test for that.
 */
#include "gui/kit/widget_kit_raster.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tarvelo::gui {
namespace {

// Red comes first, unlike OpenCV's usual blue-first order, because the images here are RGBA.
cv::Scalar opaque(Rgb color) {
    return {static_cast<double>(color.r), static_cast<double>(color.g),
            static_cast<double>(color.b), 255.0};
}

// Fills the pixels (x0, y0) to (x1, y1), both included, as a rounded rectangle. The corner
// discs are whole pixel discs; the shrink that follows smooths them.
void fill_rounded_box(cv::Mat& image, int x0, int y0, int x1, int y1, int radius,
                      const cv::Scalar& color) {
    // A stroke can use up the whole shape and leave no inside: w = 2 with outline_w = 1 gives an
    // inner box from 6 to 1, and the outline colour stays.
    if (x1 < x0 || y1 < y0) {
        return;
    }
    // A 40 by 20 box with radius 50 gets r = 10. A negative radius, as when the stroke is wider
    // than the corner, becomes 0.
    const int r = std::clamp(radius, 0, std::min(x1 - x0 + 1, y1 - y0 + 1) / 2);
    // Two overlapping bars form a cross that leaves the four r-sized corners for the discs.
    cv::rectangle(image, cv::Point(x0 + r, y0), cv::Point(x1 - r, y1), color, cv::FILLED,
                  cv::LINE_8);
    cv::rectangle(image, cv::Point(x0, y0 + r), cv::Point(x1, y1 - r), color, cv::FILLED,
                  cv::LINE_8);
    if (r == 0) {
        return;
    }
    for (const cv::Point centre : {cv::Point(x0 + r, y0 + r), cv::Point(x1 - r, y0 + r),
                                   cv::Point(x0 + r, y1 - r), cv::Point(x1 - r, y1 - r)}) {
        cv::circle(image, centre, r, color, cv::FILLED, cv::LINE_8);
    }
}

}  // namespace

Corner corner_from_name(std::string_view name) {
    if (name == "tl") {
        return Corner::tl;
    }
    if (name == "tr") {
        return Corner::tr;
    }
    if (name == "bl") {
        return Corner::bl;
    }
    if (name == "br") {
        return Corner::br;
    }
    throw std::invalid_argument("Unknown corner \"" + std::string(name) +
                                "\": expected tl, tr, bl or br.");
}

cv::Mat rounded_rect_image(int w, int h, int radius, Rgb fill, std::optional<Rgb> outline,
                           int outline_w) {
    w = std::max(1, w);
    h = std::max(1, h);
    const int big_w = w * DRAW_SCALE;
    const int big_h = h * DRAW_SCALE;
    const int big_r = std::max(0, radius) * DRAW_SCALE;
    cv::Mat big(big_h, big_w, CV_8UC4, cv::Scalar::all(0));
    // The stroke lies inside the box, which is inset by half its width.
    const int stroke = outline ? std::max(1, outline_w * DRAW_SCALE) : 0;
    // With outline_w = 1 the stroke is 4 large pixels and the inset 2. A width of 0 still strokes
    // 1 large pixel, without an inset.
    const int inset = outline ? std::max(0, outline_w * DRAW_SCALE) / 2 : 0;
    const int x0 = inset;
    const int y0 = inset;
    const int x1 = big_w - 1 - inset;
    const int y1 = big_h - 1 - inset;
    if (outline) {
        // The stroke is what remains visible of the outline box once the smaller fill box is
        // painted over it; reducing the radius by the stroke keeps both curves concentric.
        fill_rounded_box(big, x0, y0, x1, y1, big_r, opaque(*outline));
        fill_rounded_box(big, x0 + stroke, y0 + stroke, x1 - stroke, y1 - stroke, big_r - stroke,
                         opaque(fill));
    } else {
        fill_rounded_box(big, x0, y0, x1, y1, big_r, opaque(fill));
    }
    return resize_lanczos(big, w, h);
}

cv::Mat corner_mask_image(int r, Rgb surface, Corner which) {
    const int size = std::max(1, r);
    const int big = size * DRAW_SCALE;
    cv::Mat image(big, big, CV_8UC4, opaque(surface));
    // The disc sits on the corner opposite the named one: tl with r = 9 gives big = 36 and a
    // centre of (36, 36).
    const cv::Point centre = which == Corner::tl   ? cv::Point(big, big)
                             : which == Corner::tr ? cv::Point(0, big)
                             : which == Corner::bl ? cv::Point(big, 0)
                                                   : cv::Point(0, 0);
    // The zero colour replaces the surface pixels rather than blending, which cuts the disc out as
    // transparent.
    cv::circle(image, centre, big, cv::Scalar::all(0), cv::FILLED, cv::LINE_8);
    return resize_lanczos(image, size, size);
}

cv::Mat read_rgba(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields no bytes, and so an empty Mat instead of an exception.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    return decode_rgba(bytes);
}

cv::Mat decode_rgba(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return {};
    }
    // This Mat only wraps the caller's bytes without copying them; the const_cast is there for the
    // constructor, and imdecode just reads.
    const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8UC1,
                          const_cast<std::uint8_t*>(bytes.data()));
    cv::Mat decoded = cv::imdecode(encoded, cv::IMREAD_UNCHANGED);
    if (decoded.empty()) {
        return {};
    }
    if (decoded.depth() == CV_16U) {
        // Dividing by 257 maps the full 16-bit range onto 8 bits exactly: 65535 becomes 255.
        decoded.convertTo(decoded, CV_8U, 1.0 / 257.0);
    } else if (decoded.depth() != CV_8U) {
        return {};
    }
    cv::Mat rgba;
    switch (decoded.channels()) {
        case 1:
            cv::cvtColor(decoded, rgba, cv::COLOR_GRAY2RGBA);
            break;
        case 3:
            cv::cvtColor(decoded, rgba, cv::COLOR_BGR2RGBA);
            break;
        case 4:
            cv::cvtColor(decoded, rgba, cv::COLOR_BGRA2RGBA);
            break;
        default:
            return {};
    }
    return rgba;
}

void tint(cv::Mat& rgba, Rgb color) {
    // forEach may run on several threads, so the lambda touches nothing but its own pixel.
    rgba.forEach<cv::Vec4b>([color](cv::Vec4b& pixel, const int*) {
        pixel[0] = color.r;
        pixel[1] = color.g;
        pixel[2] = color.b;
    });
}

}  // namespace tarvelo::gui
