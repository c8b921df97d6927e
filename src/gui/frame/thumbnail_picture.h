#pragma once

#include <opencv2/core.hpp>

#include <filesystem>

#include "gui/frame/image_header.h"

namespace tarvelo::gui {

// The library's thumbnail box.
inline constexpr int THUMB_W = 80;
inline constexpr int THUMB_H = 48;

// The size a picture takes in the box: its shape kept, never enlarged.
ImageSize thumbnail_size(ImageSize picture);

// The picture in `file` shrunk to thumbnail_size, as opaque RGBA (any alpha dropped).
// Empty when the file is larger than MAX_THUMBNAIL_BYTES, declares a side past
// MAX_THUMBNAIL_SIDE or holds no picture we read. A large picture is decoded reduced where
// its format allows (JPEG). Never throws, std::bad_alloc included.
cv::Mat load_thumbnail(const std::filesystem::path& file) noexcept;

}  // namespace tarvelo::gui
