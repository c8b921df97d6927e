/*
 * Checks how the kit finds an icon file by name, variant and size, decodes it to red, green, blue,
 * alpha pixels and keeps the answer. The fixture's tests write small pictures into an empty folder
 * that the kit reads, and a last test loads the program's own icons. A file has to be in place
 * before the first request for it, because that answer is the one the kit goes on giving.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <filesystem>

#include "gui/kit/kit_fixture.h"
#include "testkit/files.h"

namespace tarvelo::gui::testing {
namespace {

namespace fs = std::filesystem;
using Pixel = std::array<std::uint8_t, 4>;

// Two pixels: red, opaque; green, alpha 64 (from the palette's transparency chunk).
const std::vector<std::uint8_t> PALETTE_PNG = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x03, 0x00, 0x00, 0x00, 0xc3,
    0xfc, 0x8f, 0xb8, 0x00, 0x00, 0x00, 0x06, 0x50, 0x4c, 0x54, 0x45, 0xff, 0x00, 0x00, 0x00,
    0xff, 0x00, 0xd2, 0x87, 0xef, 0x71, 0x00, 0x00, 0x00, 0x02, 0x74, 0x52, 0x4e, 0x53, 0xff,
    0x40, 0x93, 0x6b, 0x71, 0xda, 0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c,
    0x63, 0x60, 0x60, 0x04, 0x00, 0x00, 0x04, 0x00, 0x02, 0xbf, 0x7a, 0x3f, 0x4a, 0x00, 0x00,
    0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Two pixels of grey with alpha: (200, 255) and (30, 100).
const std::vector<std::uint8_t> GREY_ALPHA_PNG = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x04, 0x00, 0x00,
    0x00, 0x5e, 0x2b, 0xb7, 0x01, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0x38, 0xf1, 0x5f, 0x2e, 0x05, 0x00, 0x06, 0xc2, 0x02, 0x4a, 0xa8, 0x7c,
    0x2e, 0x44, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

class IconTest : public KitTest {
  protected:
    // An icon file in B, G, R, A order, as OpenCV writes it.
    void write_icon(const std::string& file, const cv::Mat& bgra) {
        // imwrite picks the PNG format from the file name's extension.
        ASSERT_TRUE(cv::imwrite((icons.path() / file).string(), bgra));
    }
    // For PNG layouts that are given as ready bytes, and for cut files. The view carries its
    // length, so zero bytes do not end it.
    void write_bytes(const std::string& file, const std::vector<std::uint8_t>& bytes) {
        testkit::write_file(
            icons.path() / file,
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // A 22 x 22 icon in mixed colours whose alpha runs across it.
    static cv::Mat drawn_icon() {
        cv::Mat icon(22, 22, CV_8UC4);
        for (int y = 0; y < 22; ++y) {
            for (int x = 0; x < 22; ++x) {
                // The largest values are 21 * 11 = 231 and 42 * 6 = 252, so none wraps in eight
                // bits.
                icon.at<cv::Vec4b>(y, x) = {static_cast<std::uint8_t>(x * 11), 200,
                                            static_cast<std::uint8_t>(y * 11),
                                            static_cast<std::uint8_t>((x + y) * 6)};
            }
        }
        return icon;
    }
};

// The dark variant takes only the alpha from the file and paints its pixels in one fixed colour.
TEST_F(IconTest, DarkVariantIsTintedAndKeepsTheFilesAlpha) {
    // The same picture goes under both names, so a difference can come only from the variant.
    write_icon("library_dark_22.png", drawn_icon());
    write_icon("library_white_22.png", drawn_icon());
    const PhotoPtr dark = kit._icon("library", "dark", 22);
    const PhotoPtr white = kit._icon("library", "white", 22);
    ASSERT_NE(dark, nullptr);
    ASSERT_NE(white, nullptr);
    EXPECT_NE(dark, white);
    // At (5, 7) the alpha is 12 * 6 = 72: dark gives 55, 65, 81, 72 and white gives 77, 200, 55,
    // 72. Red and blue swap places because the file was written from blue-first pixels.
    for (const auto& [x, y] : {std::pair{1, 0}, {5, 7}, {21, 21}, {10, 3}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const auto alpha = static_cast<std::uint8_t>((x + y) * 6);
        EXPECT_EQ(pixel(dark, x, y), (Pixel{55, 65, 81, alpha}));
        // Other variants keep the file's own colours.
        EXPECT_EQ(pixel(white, x, y), (Pixel{static_cast<std::uint8_t>(y * 11), 200,
                                             static_cast<std::uint8_t>(x * 11), alpha}));
    }
}

TEST_F(IconTest, AnswersAreCachedMissesIncluded) {
    write_icon("folder_accent_14.png", cv::Mat(14, 14, CV_8UC4, cv::Scalar(235, 99, 37, 255)));
    const PhotoPtr folder = kit._icon("folder", "accent", 14);
    ASSERT_NE(folder, nullptr);
    // Compares the shared pointers, so this must be the very same image and not an equal copy.
    EXPECT_EQ(kit._icon("folder", "accent", 14), folder);

    // This miss is what gets cached; the later request must repeat it.
    EXPECT_EQ(kit._icon("refresh", "accent", 13), nullptr);
    // The file appears, and the one it replaces goes: the kit does not look again.
    fs::copy_file(icons.path() / "folder_accent_14.png", icons.path() / "refresh_accent_13.png");
    // Removed only after the copy above has read it.
    fs::remove(icons.path() / "folder_accent_14.png");
    EXPECT_EQ(kit._icon("refresh", "accent", 13), nullptr);
    EXPECT_EQ(kit._icon("folder", "accent", 14), folder);
    // Another size is another file.
    EXPECT_EQ(kit._icon("refresh", "accent", 14), nullptr);
}

TEST_F(IconTest, FilesOfEveryLayoutLoad) {
    // Each layout goes under its own variant, since a name, variant and size stand for one file.
    write_bytes("crop_accent_16.png", PALETTE_PNG);
    write_bytes("crop_white_16.png", GREY_ALPHA_PNG);
    // One grey channel and no alpha: the icon counts as opaque, and the dark tint replaces the
    // grey 90.
    write_icon("crop_dark_16.png", cv::Mat(16, 16, CV_8UC1, cv::Scalar(90)));
    const PhotoPtr palette = kit._icon("crop", "accent", 16);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(pixel(palette, 0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixel(palette, 1, 0), (Pixel{0, 255, 0, 64}));
    const PhotoPtr grey_alpha = kit._icon("crop", "white", 16);
    ASSERT_NE(grey_alpha, nullptr);
    // The single grey value fills red, green and blue.
    EXPECT_EQ(pixel(grey_alpha, 0, 0), (Pixel{200, 200, 200, 255}));
    EXPECT_EQ(pixel(grey_alpha, 1, 0), (Pixel{30, 30, 30, 100}));
    const PhotoPtr grey = kit._icon("crop", "dark", 16);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(pixel(grey, 3, 3), (Pixel{55, 65, 81, 255}));
}

TEST_F(IconTest, AnIconKeepsItsOwnPixelSize) {
    // A matrix takes rows before columns, so this is 24 wide and 30 high. The 22 only picks the
    // file; nothing is scaled to it.
    write_icon("gif_white_22.png", cv::Mat(30, 24, CV_8UC4, cv::Scalar::all(255)));
    const PhotoPtr icon = kit._icon("gif", "white", 22);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width(), 24);
    EXPECT_EQ(icon->height(), 30);
}

// Text, a PNG cut after 40 bytes, a folder and a name without a file all give a null pointer, with
// no exception.
TEST_F(IconTest, BrokenOrMissingFilesGiveNothing) {
    testkit::write_file(icons.path() / "tts_dark_22.png", "not a png at all");
    write_bytes("mic_dark_22.png",
                std::vector<std::uint8_t>(PALETTE_PNG.begin(), PALETTE_PNG.begin() + 40));
    fs::create_directory(icons.path() / "camera_dark_22.png");
    for (const char* name : {"tts", "mic", "camera", "nothing"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(kit._icon(name, "dark", 22), nullptr);
    }
}

// Every icon a screen asks for is in the program's assets, at its nominal size.
TEST(ProgramIcons, EveryRequestedIconIsShipped) {
    struct Request {
        std::vector<std::string> names;
        std::string variant;
        int size;
    };
    const Request requests[] = {
        {{"download", "monitor", "mic", "camera", "converter", "gif", "playlist", "library",
          "aitools", "transcriber", "tts", "telegram", "scheduler"},
         "dark",
         22},
        {{"download"}, "white", 26},
        {{"converter", "gif", "playlist", "library", "aitools"}, "white", 22},
        {{"monitor", "mic", "camera"}, "dark", 18},
        {{"monitor", "window", "crop"}, "white", 16},
        {{"monitor", "window", "crop"}, "dark", 16},
        {{"folder", "refresh"}, "accent", 14},
        {{"refresh"}, "accent", 13},
    };
    tk::Interp interp;
    // The program's own icon folder, reached from the test sources; KitTest would bring a kit on
    // an empty folder.
    WidgetKit kit(interp, fs::path(TARVELO_TEST_SOURCE_DIR) / ".." / "assets" / "icons");
    for (const Request& request : requests) {
        for (const std::string& name : request.names) {
            SCOPED_TRACE(name + "_" + request.variant + "_" + std::to_string(request.size));
            const PhotoPtr icon = kit._icon(name, request.variant, request.size);
            ASSERT_NE(icon, nullptr);
            // The kit accepts a file of another size without complaint, so the size has to be
            // checked here.
            EXPECT_EQ(icon->width(), request.size);
            EXPECT_EQ(icon->height(), request.size);
        }
    }
}

}  // namespace
}  // namespace tarvelo::gui::testing
