#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvelo::gui {

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size a picture's header declares, read before anything is decoded: PNG, JPEG, GIF
// and WebP. Nullopt for any other bytes or a header cut short.
std::optional<ImageSize> declared_image_size(std::string_view bytes);

// A thumbnail larger than this on a side is refused unread: decoding one that declares
// 20000 x 20000 pixels would take gigabytes.
inline constexpr std::uint32_t MAX_THUMBNAIL_SIDE = 4096;
// A thumbnail file larger than this is refused unread.
inline constexpr std::uintmax_t MAX_THUMBNAIL_BYTES = 5 * 1024 * 1024;

// Whether `bytes` declare a picture of a size worth decoding as a thumbnail.
bool thumbnail_size_allowed(std::string_view bytes);

}  // namespace tarvelo::gui
