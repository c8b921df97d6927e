#include "speech/half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace tarvelo::speech {
namespace {

float widened(Half bits) {
    _Float16 half;
    std::memcpy(&half, &bits, sizeof half);
    return half;
}

// Twice over, so both the eight-at-a-time path and its tail see every case.
TEST(HalfTest, ValuesRoundToTheNearestHalf) {
    struct Case {
        float value, expected;
    };
    const Case cases[] = {
        {1.0f, 1.0f},
        {-2.5f, -2.5f},
        {65504.0f, 65504.0f},
        {1e6f, 65504.0f},  // beyond the range: the largest, never infinity
        {-1e6f, -65504.0f},
        {1.0f + std::ldexp(1.0f, -11), 1.0f},  // a tie goes to the even neighbour
        {1.0f + 3 * std::ldexp(1.0f, -11), 1.0f + std::ldexp(1.0f, -9)},
        {0.1f, 0.0999755859375f},
        {std::ldexp(1.0f, -24), std::ldexp(1.0f, -24)},  // the smallest subnormal
        {0.0f, 0.0f},
        {-3.14159f, -3.140625f},
    };
    std::vector<float> values, expected;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            values.push_back(c.value);
            expected.push_back(c.expected);
        }
    }
    std::vector<Half> halves(values.size());
    narrow(values.data(), values.size(), halves.data());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(widened(halves[i]), expected[i]) << values[i];
    }
}

}  // namespace
}  // namespace tarvelo::speech
