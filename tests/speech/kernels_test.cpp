#include "speech/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace tarvelo::speech {
namespace {

std::vector<float> random_values(std::size_t count, std::mt19937& generator, float mean) {
    std::normal_distribution<float> normal(mean, 3);
    std::vector<float> values(count);
    for (auto& v : values) {
        v = normal(generator);
    }
    return values;
}

// Widths with and without a partial vector at the end; rows on one thread and on the
// team; the decoder normalises in place at its end.
TEST(KernelsTest, LayerNormMatchesDoublesForAnyWidthAndInPlace) {
    struct Shape {
        int rows;
        int width;
    };
    std::mt19937 generator(3);
    for (const Shape shape :
         {Shape{1, 7}, Shape{3, 16}, Shape{5, 20}, Shape{5, 384}, Shape{40, 52}}) {
        SCOPED_TRACE(testing::Message() << shape.rows << "x" << shape.width);
        Norm norm;
        norm.gamma = random_values(shape.width, generator, 1);
        norm.beta = random_values(shape.width, generator, 0);
        // Far from zero on average, as residual streams are: a careless variance loses it.
        const auto x = random_values(std::size_t(shape.rows) * shape.width, generator, 40);
        std::vector<float> y(x.size());
        layer_norm(norm, x.data(), shape.rows, shape.width, y.data());
        auto in_place = x;
        layer_norm(norm, in_place.data(), shape.rows, shape.width, in_place.data());
        for (int r = 0; r < shape.rows; ++r) {
            const float* row = x.data() + std::size_t(r) * shape.width;
            double mean = 0, variance = 0;
            for (int i = 0; i < shape.width; ++i) {
                mean += row[i];
            }
            mean /= shape.width;
            for (int i = 0; i < shape.width; ++i) {
                variance += (row[i] - mean) * (row[i] - mean);
            }
            const double inverse = 1 / std::sqrt(variance / shape.width + 1e-5);
            for (int i = 0; i < shape.width; ++i) {
                const double expected = (row[i] - mean) * inverse * norm.gamma[i] + norm.beta[i];
                const std::size_t at = std::size_t(r) * shape.width + i;
                EXPECT_NEAR(y[at], expected, 2e-5 * (1 + std::abs(expected))) << r << "," << i;
                EXPECT_EQ(in_place[at], y[at]);
            }
        }
    }
}

TEST(KernelsTest, AddIntoAddsEveryValueWithAPartialVector) {
    std::mt19937 generator(4);
    for (const std::size_t count : {std::size_t(1), std::size_t(16), std::size_t(37)}) {
        auto x = random_values(count, generator, 0);
        const auto y = random_values(count, generator, 0);
        const auto before = x;
        add_into(x.data(), y.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(x[i], before[i] + y[i]) << count << ":" << i;
        }
    }
}

// Scores far below a row's largest, whose exponentials are subnormal or zero, come out
// exactly as the library's exp gives them; rows with and without a partial vector.
TEST(KernelsTest, SoftmaxGivesWhatTheLibrarysExpGivesDownToZero) {
    for (const int cols : {1, 16, 37, 1500}) {
        SCOPED_TRACE(cols);
        std::vector<float> rows(std::size_t(2) * cols);
        for (int c = 0; c < cols; ++c) {
            rows[c] = 5.0f - 0.17f * float(c);         // down to about −250
            rows[cols + c] = -0.75f * float(c % 150);  // down to about −112
        }
        auto expected = rows;
        for (int r = 0; r < 2; ++r) {
            float* row = expected.data() + std::size_t(r) * cols;
            const float peak = *std::max_element(row, row + cols);
            double total = 0;
            for (int c = 0; c < cols; ++c) {
                row[c] = std::exp(row[c] - peak);
                total += row[c];
            }
            for (int c = 0; c < cols; ++c) {
                row[c] *= static_cast<float>(1.0 / total);
            }
        }
        softmax_rows(rows.data(), 2, cols, cols);
        EXPECT_EQ(rows, expected);
    }
}

}  // namespace
}  // namespace tarvelo::speech
