#pragma once

#include <opencv2/core.hpp>

#include <filesystem>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "gui/kit/colors.h"

// The pixel work of the widget kit, without Tk. Images are CV_8UC4 in R, G, B, A order,
// continuous, straight (not premultiplied) alpha: what tk::Photo takes.
namespace tarvelo::gui {

// Shapes are drawn this many times larger and shrunk, which gives their antialiased edge.
inline constexpr int DRAW_SCALE = 4;

enum class Corner { tl, tr, bl, br };

// "tl", "tr", "bl" or "br"; std::invalid_argument for any other name.
Corner corner_from_name(std::string_view name);

// A w x h image, transparent outside a rounded rectangle filled with `fill` and, with an
// outline, stroked `outline_w` pixels wide along its inside edge. Floors: 1 pixel for the
// sizes, 0 for the radius; a radius past half the shape's extent gives a pill.
cv::Mat rounded_rect_image(int w, int h, int radius, Rgb fill, std::optional<Rgb> outline = {},
                           int outline_w = 1);

// An r x r square of opaque `surface` less the quarter disc of radius r centred on the
// square's corner that points into the card: laid over a card's square corner, it rounds it.
cv::Mat corner_mask_image(int r, Rgb surface, Corner which);

// Lanczos (a = 3) resampling to `width` x `height`. When shrinking, the filter widens with
// the shrink factor so every source pixel counts; the work is done on premultiplied alpha
// so transparent neighbours do not darken the edges.
cv::Mat resize_lanczos(const cv::Mat& rgba, int width, int height);

// Any image file's bytes (PNG grey, palette, RGB, with or without alpha, 8 or 16 bits) as
// RGBA; an empty Mat when the bytes are not an image OpenCV can read.
cv::Mat decode_rgba(std::span<const std::uint8_t> bytes);
// The image file at `path` as RGBA; an empty Mat when it is missing or no image.
cv::Mat read_rgba(const std::filesystem::path& path);

// Gives every pixel `color`, keeping its alpha.
void tint(cv::Mat& rgba, Rgb color);

}  // namespace tarvelo::gui
