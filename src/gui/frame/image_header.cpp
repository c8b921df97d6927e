/*
 * Reads a picture's width and height straight from its leading bytes, without decoding it, so an
 * oversized thumbnail can be refused cheaply. declared_image_size tries one reader per format, and
 * each returns nothing unless its own signature matches. thumbnail_size_allowed then checks the
 * result against the limit.
 */
#include "gui/frame/image_header.h"

namespace tarvelo::gui {
namespace {

// Does no bounds check: callers make sure that at + count lies within bytes. More than four bytes
// would push the first ones out of the result.
std::uint32_t big_endian(std::string_view bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        // The cast matters where char is signed: a byte such as 0xFF would otherwise extend to
        // 0xFFFFFFFF and overwrite the higher bits.
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::uint32_t little_endian(std::string_view bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    // Starts at the last byte, the most significant one here: 0x40 0x01 reads as 0x0140 = 320.
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::optional<ImageSize> png_size(std::string_view bytes) {
    // 24 bytes are the 8 of the signature, the chunk's length and type at 8 and 12, and the two
    // sizes at 16 and 20.
    if (bytes.size() < 24 || !bytes.starts_with("\x89PNG\r\n\x1a\n") ||
        bytes.substr(12, 4) != "IHDR") {
        return std::nullopt;
    }
    return ImageSize{big_endian(bytes, 16, 4), big_endian(bytes, 20, 4)};
}

std::optional<ImageSize> gif_size(std::string_view bytes) {
    if (bytes.size() < 10 || !(bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))) {
        return std::nullopt;
    }
    // This is the size of the whole canvas; single frames inside the file may be smaller.
    return ImageSize{little_endian(bytes, 6, 2), little_endian(bytes, 8, 2)};
}

// The frame header (SOF0..SOF15 but DHT, JPG and DAC) carries the size; the segments
// before it are skipped by their lengths.
std::optional<ImageSize> jpeg_size(std::string_view bytes) {
    if (!bytes.starts_with("\xFF\xD8")) {
        return std::nullopt;
    }
    std::size_t at = 2;
    // Each round needs four bytes, the two of the marker and the two of the length.
    while (at + 4 <= bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) != 0xFF) {
            return std::nullopt;
        }
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        const std::uint32_t length = big_endian(bytes, at + 2, 2);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > bytes.size()) {
                return std::nullopt;
            }
            // JPEG stores the height before the width, with one precision byte ahead of both.
            return ImageSize{big_endian(bytes, at + 7, 2), big_endian(bytes, at + 5, 2)};
        }
        // The length counts its own two bytes, so a smaller value is malformed.
        if (length < 2) {
            return std::nullopt;
        }
        // The extra 2 is for the marker, which the length leaves out: a segment at 2 with length
        // 16 is followed by one at 20.
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<ImageSize> webp_size(std::string_view bytes) {
    if (bytes.size() < 30 || !bytes.starts_with("RIFF") || bytes.substr(8, 4) != "WEBP") {
        return std::nullopt;
    }
    const std::string_view chunk = bytes.substr(12, 4);
    if (chunk == "VP8X") {
        // The extended header stores each side less one in three bytes.
        return ImageSize{little_endian(bytes, 24, 3) + 1, little_endian(bytes, 27, 3) + 1};
    }
    if (chunk == "VP8L") {
        // The lossless header packs both sides, each less one, into 14 bits apiece, right after a
        // signature byte at 20.
        const std::uint32_t bits = little_endian(bytes, 21, 4);
        return ImageSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (chunk == "VP8 ") {
        // The lossy header keeps a scaling hint in the top two bits of each field, which the mask
        // removes.
        return ImageSize{little_endian(bytes, 26, 2) & 0x3FFF,
                         little_endian(bytes, 28, 2) & 0x3FFF};
    }
    return std::nullopt;
}

}  // namespace

std::optional<ImageSize> declared_image_size(std::string_view bytes) {
    // The signatures exclude one another, so the order of the readers does not change the result.
    for (const auto reader : {png_size, jpeg_size, gif_size, webp_size}) {
        if (auto size = reader(bytes)) {
            return size;
        }
    }
    return std::nullopt;
}

bool thumbnail_size_allowed(std::string_view bytes) {
    const auto size = declared_image_size(bytes);
    // Unknown formats and zero sides are refused too. The limit is inclusive: 4096 x 4096 passes,
    // 4097 x 1 does not.
    return size && size->width > 0 && size->height > 0 && size->width <= MAX_THUMBNAIL_SIDE &&
           size->height <= MAX_THUMBNAIL_SIDE;
}

}  // namespace tarvelo::gui
