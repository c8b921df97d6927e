/*
 * Checks that a picture's size can be taken from its header bytes and that oversized thumbnails
 * are refused on that declared size, before any pixels are decoded. Samples are encoded by OpenCV
 * or written by hand.
 */
#include "gui/frame/image_header.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <string>
#include <vector>

namespace tarvelo::gui {
namespace {

std::string encoded(const char* extension, int width, int height) {
    std::vector<unsigned char> bytes;
    cv::imencode(extension, cv::Mat(height, width, CV_8UC3, cv::Scalar(1, 2, 3)), bytes);
    return {bytes.begin(), bytes.end()};
}

TEST(ImageHeader, TheDeclaredSizeOfEachFormatIsReadWithoutDecoding) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::pair<int, int>> size;
    };
    const std::string png = encoded(".png", 37, 21);
    // The first 33 bytes are the PNG signature and the header chunk; no pixel data follows.
    std::string huge_png = png.substr(0, 33);
    // Width and height are four bytes each from offset 16, high byte first: 0x4e20 is 20000. The
    // length is given because the text contains zero bytes.
    huge_png.replace(16, 8, std::string("\x00\x00\x4e\x20\x00\x00\x4e\x20", 8));  // 20000 each
    const Case cases[] = {
        {"PNG", png, std::pair{37, 21}},
        {"PNG declaring 20000 x 20000", huge_png, std::pair{20000, 20000}},
        {"JPEG", encoded(".jpg", 640, 360), std::pair{640, 360}},
        {"WebP", encoded(".webp", 120, 90), std::pair{120, 90}},
        {"GIF", std::string("GIF89a\x40\x01\xF0\x00", 10), std::pair{320, 240}},
        {"PNG cut short", png.substr(0, 20), std::nullopt},
        {"JPEG without a frame", std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00", 8), std::nullopt},
        {"text", "this is no picture", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto size = declared_image_size(c.bytes);
        // Stops here on a mismatch, so c.size is not read when empty.
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (size) {
            EXPECT_EQ(static_cast<int>(size->width), c.size->first);
            EXPECT_EQ(static_cast<int>(size->height), c.size->second);
        }
    }
    // A side of 4096 is the last one allowed.
    EXPECT_TRUE(thumbnail_size_allowed(encoded(".jpg", 4096, 8)));
    EXPECT_FALSE(thumbnail_size_allowed(encoded(".jpg", 4097, 8)));
    EXPECT_FALSE(thumbnail_size_allowed(huge_png));
}

}  // namespace
}  // namespace tarvelo::gui
