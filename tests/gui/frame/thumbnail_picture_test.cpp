/*
 * Checks how a picture becomes a small preview: first the size arithmetic alone, then whole files
 * written to a temporary folder and loaded back. Loading must give an opaque four-channel image in
 * red, green, blue, alpha order, or an empty image where the file is refused.
 */
#include "gui/frame/thumbnail_picture.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <optional>
#include <string>
#include <vector>

#include "testkit/files.h"
#include "testkit/temp_dir.h"

namespace tarvelo::gui {
namespace {

TEST(ThumbnailPicture, PicturesFitTheBoxKeepingTheirShapeNeverEnlarged) {
    struct Case {
        std::uint32_t w, h, want_w, want_h;
    };
    // The expected sizes fit a box 80 wide and 48 high, with one scale for both sides. 1280 by 720
    // scales by 80/1280 = 0.0625, giving 80 by 45; 2000 by 10 scales by 0.04, and the resulting
    // height of 0.4 is raised to 1 so that no side vanishes.
    for (const Case c : {Case{1280, 720, 80, 45}, Case{480, 360, 64, 48}, Case{40, 30, 40, 30},
                         Case{2000, 10, 80, 1}, Case{10, 2000, 1, 48}, Case{4096, 4096, 48, 48}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const ImageSize shown = thumbnail_size({c.w, c.h});
        EXPECT_EQ(shown.width, c.want_w);
        EXPECT_EQ(shown.height, c.want_h);
    }
}

class LoadThumbnail : public ::testing::Test {
  protected:
    std::filesystem::path write(const std::string& name, const cv::Mat& image) {
        const auto path = dir / name;
        // EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(cv::imwrite(path.string(), image));
        return path;
    }
    std::filesystem::path write_bytes(const std::string& name, const std::string& bytes) {
        testkit::write_file(dir / name, bytes);
        return dir / name;
    }

    testkit::TempDir dir{"tarvelo-thumbnail"};
};

TEST_F(LoadThumbnail, PicturesComeShrunkAndOpaque) {
    struct Case {
        const char* name;
        std::filesystem::path file;
        int want_w, want_h;
        // Red, green, blue, alpha; all zeros means that the colour is not compared.
        cv::Vec4b centre;
    };
    const cv::Scalar red_bgr(0, 0, 255);
    cv::Mat clear(30, 40, CV_8UC4, cv::Scalar(255, 0, 0, 0));  // blue, fully transparent
    // Full 16-bit green, 65535, must come out as 255 in eight bits.
    cv::Mat deep(48, 64, CV_16UC3, cv::Scalar(0, 65535, 0));
    const Case cases[] = {
        {"1280x720 JPEG", write("wide.jpg", cv::Mat(720, 1280, CV_8UC3, red_bgr)), 80, 45, {}},
        {"480x360 PNG", write("tv.png", cv::Mat(360, 480, CV_8UC3, red_bgr)), 64, 48, {}},
        {"4096x4096 JPEG", write("max.jpg", cv::Mat(4096, 4096, CV_8UC3, red_bgr)), 48, 48, {}},
        {"small PNG",
         write("small.png", cv::Mat(30, 40, CV_8UC3, red_bgr)),
         40,
         30,
         {255, 0, 0, 255}},
        {"transparent PNG", write("clear.png", clear), 40, 30, {0, 0, 255, 255}},
        {"16-bit PNG", write("deep.png", deep), 64, 48, {0, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat shown = load_thumbnail(c.file);
        // Stops before the pixel read below, which is valid only for four-byte pixels; an empty
        // result fails here too.
        ASSERT_EQ(shown.type(), CV_8UC4);
        EXPECT_EQ(shown.cols, c.want_w);
        EXPECT_EQ(shown.rows, c.want_h);
        const cv::Vec4b pixel = shown.at<cv::Vec4b>(shown.rows / 2, shown.cols / 2);
        EXPECT_EQ(pixel[3], 255);
        if (c.centre != cv::Vec4b()) {
            EXPECT_EQ(pixel, c.centre);
        }
    }
}

// Outside input: nothing here may be decoded, or the decoder's failure must stay inside.
TEST_F(LoadThumbnail, FilesThatAreNoPictureWeShowGiveNone) {
    std::vector<unsigned char> png;
    cv::imencode(".png", cv::Mat(300, 400, CV_8UC3, cv::Scalar(9, 99, 199)), png);
    const std::string picture(png.begin(), png.end());
    std::string huge = picture;
    // A PNG's width and height are two big-endian four-byte numbers at offset 16. The explicit
    // length 8 keeps the zero bytes in the string.
    huge.replace(16, 8, std::string("\x00\x00\x4e\x20\x00\x00\x4e\x20", 8));  // 20000 each
    std::filesystem::create_directory(dir / "folder");
    const std::pair<const char*, std::filesystem::path> cases[] = {
        {"PNG declaring 20000 x 20000", write_bytes("huge.png", huge)},
        {"PNG cut short", write_bytes("cut.png", picture.substr(0, picture.size() / 3))},
        {"picture past 5 MB", write_bytes("padded.png", picture + std::string(5 << 20, '\0'))},
        {"text", write_bytes("notes.txt", "this is no picture")},
        {"empty", write_bytes("empty.png", "")},
        {"missing", dir / "missing.png"},
        {"folder", dir / "folder"},
    };
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        // Refusal is an empty image; an exception that escaped would fail the test.
        EXPECT_TRUE(load_thumbnail(file).empty());
    }
}

}  // namespace
}  // namespace tarvelo::gui
