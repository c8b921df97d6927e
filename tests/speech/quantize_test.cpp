#include "speech/quantize.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvelo::speech {
namespace {

// With a peak of 127 the scale is 1, so the values show the rounding itself: halves go
// to the even neighbour, in the vector part of a row and in its tail alike.
TEST(QuantizeTest, RoundsHalvesToEvenEverywhereInARow) {
    const std::vector<float> pattern{2.5f, 3.5f, -2.5f, -3.5f, 126.5f, 0.49f, -0.5f, 1.5f};
    const std::vector<int> expected{2, 4, -2, -4, 126, 0, 0, 2};
    for (const int count : {17, 19, 35}) {
        SCOPED_TRACE(count);
        std::vector<float> row(count, 0.0f);
        row[0] = 127.0f;
        for (int i = 1; i < count; ++i) {
            row[i] = pattern[(i - 1) % pattern.size()];
        }
        std::vector<std::int8_t> out(count);
        std::vector<std::uint8_t> shifted(count);
        EXPECT_EQ(quantize_row(row.data(), count, out.data(), shifted.data()), 1.0f);
        EXPECT_EQ(out[0], 127);
        for (int i = 1; i < count; ++i) {
            const int value = expected[(i - 1) % expected.size()];
            EXPECT_EQ(out[i], value) << i;
            EXPECT_EQ(shifted[i], value + 128) << i;
        }
    }
}

TEST(QuantizeTest, AZeroRowHasScaleOneAndTheLargestValueIs127) {
    std::vector<std::int8_t> out(20);
    const std::vector<float> zeros(20, 0.0f);
    EXPECT_EQ(quantize_row(zeros.data(), 20, out.data()), 1.0f);
    EXPECT_EQ(out, std::vector<std::int8_t>(20, 0));

    std::vector<float> row(20, 0.25f);
    row[18] = -2.0f;  // the peak, in the tail
    const float scale = quantize_row(row.data(), 20, out.data());
    EXPECT_EQ(scale, 63.5f);
    EXPECT_EQ(out[18], -127);
    EXPECT_EQ(out[0], 16);  // 0.25 · 63.5 = 15.875
}

}  // namespace
}  // namespace tarvelo::speech
