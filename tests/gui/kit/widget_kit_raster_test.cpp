#include "gui/kit/widget_kit_raster.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <vector>

namespace tarvelo::gui {
namespace {

const Rgb BLUE{0x25, 0x63, 0xEB};
const Rgb GREY{0xd1, 0xd5, 0xdb};
const Rgb WHITE{255, 255, 255};

int alpha(const cv::Mat& image, int x, int y) {
    return image.at<cv::Vec4b>(y, x)[3];
}

Rgb color(const cv::Mat& image, int x, int y) {
    const cv::Vec4b pixel = image.at<cv::Vec4b>(y, x);
    return {pixel[0], pixel[1], pixel[2]};
}

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

TEST(Raster, RoundedRectIsOpaqueInsideAndClearBeyondTheCorners) {
    const cv::Mat face = rounded_rect_image(100, 34, 10, BLUE);
    ASSERT_EQ(face.type(), CV_8UC4);
    ASSERT_EQ(face.cols, 100);
    ASSERT_EQ(face.rows, 34);
    // The four outer corners are cut away; the middle and the edge midpoints are solid.
    for (const auto& [x, y] : {std::pair{0, 0}, {99, 0}, {0, 33}, {99, 33}, {1, 1}, {98, 32}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(alpha(face, x, y), 0);
    }
    for (const auto& [x, y] : {std::pair{50, 17}, {50, 0}, {50, 33}, {0, 17}, {99, 17}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_GE(alpha(face, x, y), 250);
        EXPECT_EQ(color(face, x, y), BLUE);
    }
    // Along the arc alpha falls off in steps, not as a hard edge.
    int partial = 0;
    for (int i = 0; i < 10; ++i) {
        const int a = alpha(face, i, i);
        partial += a > 0 && a < 255;
    }
    EXPECT_GE(partial, 1);
}

TEST(Raster, ShapeIsSymmetric) {
    const cv::Mat face = rounded_rect_image(37, 21, 8, BLUE, GREY, 1);
    for (int y = 0; y < face.rows; ++y) {
        for (int x = 0; x < face.cols; ++x) {
            const int a = alpha(face, x, y);
            ASSERT_NEAR(a, alpha(face, face.cols - 1 - x, y), 1) << x << "," << y;
            ASSERT_NEAR(a, alpha(face, x, face.rows - 1 - y), 1) << x << "," << y;
        }
    }
}

// Semi-transparent edge pixels must keep the fill colour: a shrink on straight alpha
// would mix in the black of the transparent pixels and leave a dark fringe.
TEST(Raster, EdgesKeepTheirColourWithoutDarkFringes) {
    for (const Rgb fill : {BLUE, WHITE, Rgb{0xf3, 0xf4, 0xf6}}) {
        const cv::Mat face = rounded_rect_image(60, 30, 12, fill);
        int edge_pixels = 0;
        for (int y = 0; y < face.rows; ++y) {
            for (int x = 0; x < face.cols; ++x) {
                if (alpha(face, x, y) >= 8) {
                    edge_pixels += alpha(face, x, y) < 247;
                    ASSERT_TRUE(near(color(face, x, y), fill, 3)) << x << "," << y;
                }
            }
        }
        EXPECT_GT(edge_pixels, 8);
    }
}

TEST(Raster, OutlineRunsAlongTheInsideOfTheEdge) {
    const cv::Mat field = rounded_rect_image(200, 40, 9, WHITE, GREY, 1);
    // The outermost pixels on every side show the outline colour; the inside the fill.
    for (const auto& [x, y] : {std::pair{100, 0}, {100, 39}, {0, 20}, {199, 20}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_TRUE(near(color(field, x, y), GREY, 12));
        // Inset by half the stroke: the outermost pixel is only partly covered.
        EXPECT_GT(alpha(field, x, y), 60);
        EXPECT_LT(alpha(field, x, y), 200);
    }
    EXPECT_EQ(color(field, 100, 20), WHITE);
    EXPECT_GE(alpha(field, 100, 20), 254);
}

TEST(Raster, OutlineWidthZeroStillStrokesWithoutInset) {
    const cv::Mat thin = rounded_rect_image(40, 20, 0, WHITE, GREY, 0);
    // A one-pixel stroke at four times the size, from the very edge: a faint grey edge on
    // an opaque square.
    EXPECT_GE(alpha(thin, 0, 10), 250);
    EXPECT_FALSE(near(color(thin, 0, 10), WHITE, 2));
    EXPECT_TRUE(near(color(thin, 0, 10), WHITE, 30));
    EXPECT_EQ(color(thin, 20, 10), WHITE);
}

TEST(Raster, RadiusPastHalfTheHeightGivesAPill) {
    const cv::Mat pill = rounded_rect_image(80, 20, 10, BLUE);
    const cv::Mat huge = rounded_rect_image(80, 20, 500, BLUE);
    // Any radius of half the height or more draws the same shape, with no gaps.
    EXPECT_EQ(cv::norm(pill, huge, cv::NORM_INF), 0.0);
    EXPECT_GE(alpha(huge, 40, 0), 250);
    EXPECT_GE(alpha(huge, 40, 19), 250);
    EXPECT_EQ(alpha(huge, 0, 0), 0);
    EXPECT_LT(alpha(huge, 0, 10), 255);
    // A square with a huge radius becomes a disc.
    const cv::Mat disc = rounded_rect_image(20, 20, 99, BLUE);
    EXPECT_LE(alpha(disc, 1, 1), 8);  // at most a trace of the filter's ringing
    EXPECT_GE(alpha(disc, 10, 10), 250);
}

TEST(Raster, SizesAndRadiusHaveFloors) {
    struct Case {
        int w, h, radius, want_w, want_h;
    };
    for (const Case c : {Case{0, 0, -5, 1, 1}, Case{-3, 7, 2, 1, 7}, Case{5, -1, 0, 5, 1}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const cv::Mat image = rounded_rect_image(c.w, c.h, c.radius, BLUE);
        EXPECT_EQ(image.cols, c.want_w);
        EXPECT_EQ(image.rows, c.want_h);
    }
    // Radius -5 is drawn as 0: a 1x1 image is one opaque pixel.
    const cv::Mat dot = rounded_rect_image(0, 0, -5, BLUE);
    EXPECT_GE(alpha(dot, 0, 0), 250);
    EXPECT_EQ(cv::norm(rounded_rect_image(6, 6, -5, BLUE), rounded_rect_image(6, 6, 0, BLUE),
                       cv::NORM_INF),
              0.0);
}

TEST(Raster, CornerMaskKeepsTheSurfaceOnlyOutsideTheArc) {
    struct Case {
        Corner corner;
        cv::Point outer;  // the mask's corner away from the card
        cv::Point inner;  // the one pointing into it
    };
    for (const Case c : {Case{Corner::tl, {0, 0}, {13, 13}}, Case{Corner::tr, {13, 0}, {0, 13}},
                         Case{Corner::bl, {0, 13}, {13, 0}}, Case{Corner::br, {13, 13}, {0, 0}}}) {
        SCOPED_TRACE(static_cast<int>(c.corner));
        const cv::Mat mask = corner_mask_image(14, WHITE, c.corner);
        ASSERT_EQ(mask.cols, 14);
        ASSERT_EQ(mask.rows, 14);
        EXPECT_GE(alpha(mask, c.outer.x, c.outer.y), 250);
        EXPECT_EQ(color(mask, c.outer.x, c.outer.y), WHITE);
        EXPECT_EQ(alpha(mask, c.inner.x, c.inner.y), 0);
    }
    EXPECT_EQ(corner_mask_image(0, WHITE, Corner::tl).cols, 1);
}

TEST(Raster, CornerNamesAreTheFourKnownOnes) {
    EXPECT_EQ(corner_from_name("br"), Corner::br);
    for (const char* bad : {"", "TL", "top", "t l"}) {
        EXPECT_THROW(corner_from_name(bad), std::invalid_argument) << bad;
    }
}

TEST(Resample, ShrinkingAveragesOverTheWholeFactor) {
    // Stripes one pixel wide shrunk by 8: a filter with a fixed support would alias them
    // into a pattern; one that widens with the factor gives an even grey.
    cv::Mat stripes(64, 64, CV_8UC4);
    for (int x = 0; x < 64; ++x) {
        stripes.col(x).setTo(x % 2 ? cv::Scalar(255, 255, 255, 255) : cv::Scalar(0, 0, 0, 255));
    }
    const cv::Mat small = resize_lanczos(stripes, 8, 8);
    for (int y = 1; y < 7; ++y) {
        for (int x = 1; x < 7; ++x) {
            ASSERT_NEAR(small.at<cv::Vec4b>(y, x)[0], 128, 3) << x << "," << y;
        }
    }
}

TEST(Resample, TransparentPixelsDoNotTintTheResult) {
    // Half opaque red, half transparent green: the mix must stay red, half transparent.
    cv::Mat half(8, 8, CV_8UC4, cv::Scalar(0, 255, 0, 0));
    half.colRange(0, 4).setTo(cv::Scalar(255, 0, 0, 255));
    const cv::Vec4b pixel = resize_lanczos(half, 1, 1).at<cv::Vec4b>(0, 0);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_NEAR(pixel[3], 128, 2);
}

TEST(Resample, EnlargingKeepsAFlatImageFlat) {
    const cv::Mat flat(3, 5, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    const cv::Mat big = resize_lanczos(flat, 18, 7);
    EXPECT_EQ(big.cols, 18);
    EXPECT_EQ(big.rows, 7);
    EXPECT_EQ(cv::norm(big, cv::Mat(7, 18, CV_8UC4, cv::Scalar(10, 20, 30, 255)), cv::NORM_INF),
              0.0);
}

std::vector<std::uint8_t> encode(const cv::Mat& image) {
    std::vector<std::uint8_t> png;
    cv::imencode(".png", image, png);
    return png;
}

TEST(Decode, ImagesOfEveryLayoutComeOutAsRgba) {
    struct Case {
        const char* name;
        cv::Mat stored;  // as OpenCV writes it: B, G, R order
        cv::Vec4b want;
    };
    const Case cases[] = {
        {"grey", cv::Mat(2, 3, CV_8UC1, cv::Scalar(90)), {90, 90, 90, 255}},
        {"rgb", cv::Mat(2, 3, CV_8UC3, cv::Scalar(1, 2, 3)), {3, 2, 1, 255}},
        {"rgba", cv::Mat(2, 3, CV_8UC4, cv::Scalar(1, 2, 3, 40)), {3, 2, 1, 40}},
        {"16 bit",
         cv::Mat(2, 3, CV_16UC4, cv::Scalar(257 * 1, 257 * 2, 257 * 3, 65535)),
         {3, 2, 1, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat rgba = decode_rgba(encode(c.stored));
        ASSERT_EQ(rgba.type(), CV_8UC4);
        EXPECT_EQ(rgba.cols, 3);
        EXPECT_EQ(rgba.at<cv::Vec4b>(1, 2), c.want);
    }
    const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'g'};
    EXPECT_TRUE(decode_rgba(junk).empty());
    EXPECT_TRUE(decode_rgba({}).empty());
}

TEST(Decode, TintRecoloursEveryPixelAndKeepsAlpha) {
    cv::Mat image(1, 3, CV_8UC4);
    image.at<cv::Vec4b>(0, 0) = {255, 0, 0, 255};
    image.at<cv::Vec4b>(0, 1) = {0, 255, 0, 100};
    image.at<cv::Vec4b>(0, 2) = {9, 9, 9, 0};
    tint(image, Rgb{55, 65, 81});
    EXPECT_EQ(image.at<cv::Vec4b>(0, 0), cv::Vec4b(55, 65, 81, 255));
    EXPECT_EQ(image.at<cv::Vec4b>(0, 1), cv::Vec4b(55, 65, 81, 100));
    EXPECT_EQ(image.at<cv::Vec4b>(0, 2), cv::Vec4b(55, 65, 81, 0));
}

}  // namespace
}  // namespace tarvelo::gui
