/*
 * Checks that few_rows_int8 gives the same floats, bit for bit in effect, as a plain scalar
 * computation on every supported instruction set. random_layer builds a quantized layer, simulated
 * works out the expected product once for each shape, and each kernel path is then compared with
 * it. Exact equality is possible because the sums are made in integers and only the last scaling
 * is in floats.
 */
#include "speech/few_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "speech/kernels.h"
#include "supported_isas.h"

namespace tarvelo::speech {
namespace {

Linear random_layer(int out, int in, bool bias, std::mt19937& generator) {
    // The full int8 range, including -128, which has no positive counterpart and so tests kernels
    // that negate or take absolute values.
    std::uniform_int_distribution<int> weight(-128, 127);
    std::uniform_real_distribution<float> real(0.5f, 2.0f);
    Linear layer;
    layer.out = out;
    layer.in = in;
    layer.quantized.resize(std::size_t(out) * in);
    for (auto& w : layer.quantized) {
        w = static_cast<std::int8_t>(weight(generator));
    }
    // Works from the layer as it stands, so it has to come after the weights are filled in.
    set_compensation(layer);
    for (int c = 0; c < out; ++c) {
        // Scales lie between 25 and 100 and so cannot be zero, which matters because simulated
        // divides by them. The bias below lies between -0.75 and 0.75.
        layer.scale.push_back(real(generator) * 50);
        if (bias) {
            layer.bias.push_back(real(generator) - 1.25f);
        }
    }
    return layer;
}

// The int8 product as the reference computes it: rows quantized to 127/max|row|, half
// to even, integer sums, then scaled back.
std::vector<float> simulated(const Linear& layer, const std::vector<float>& x, int rows) {
    std::vector<float> y(std::size_t(rows) * layer.out);
    for (int r = 0; r < rows; ++r) {
        const float* row = &x[std::size_t(r) * layer.in];
        float peak = 0;
        for (int i = 0; i < layer.in; ++i) {
            peak = std::max(peak, std::abs(row[i]));
        }
        // A row of zeros has no peak to divide by. With a scale of 1 its sums are 0 and the output
        // is the bias, or 0 without one.
        const float scale = peak > 0 ? 127.0f / peak : 1.0f;
        for (int c = 0; c < layer.out; ++c) {
            // Integer sums do not depend on the order of the terms, so vector code may group them
            // freely. The largest case, 1536 * 127 * 128, is about 25 million.
            std::int64_t sum = 0;
            for (int i = 0; i < layer.in; ++i) {
                sum += std::int64_t(std::lrint(row[i] * scale)) *
                       layer.quantized[std::size_t(c) * layer.in + i];
            }
            // The two scales are multiplied first, then divided by, and the bias is added last.
            // Another order could round differently and break the exact comparison.
            float value = static_cast<float>(sum) / (scale * layer.scale[c]);
            if (!layer.bias.empty()) {
                value += layer.bias[c];
            }
            y[std::size_t(r) * layer.out + c] = value;
        }
    }
    return y;
}

struct Shape {
    int rows, in, out;
    bool bias;
};

// Widths off the vector lengths and column counts off the blocks test the tails; a row
// of zeros and a row with a half-way value test the quantization.
TEST(FewRowsTest, EveryInstructionSetGivesTheExactIntegerProduct) {
    const Shape shapes[] = {{1, 16, 3, true},    {2, 64, 9, false},  {3, 100, 17, true},
                            {4, 384, 260, true}, {5, 384, 51, true}, {5, 1536, 33, false},
                            {6, 130, 31, true},  {7, 64, 300, true}, {8, 200, 13, true}};
    std::mt19937 generator(5);
    std::normal_distribution<float> normal(0, 1);
    set_compute_threads(2);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(::testing::Message() << shape.rows << "x" << shape.in << "x" << shape.out);
        // Shape lists in before out, while random_layer takes out first.
        const Linear layer = random_layer(shape.out, shape.in, shape.bias, generator);
        std::vector<float> x(std::size_t(shape.rows) * shape.in);
        for (auto& v : x) {
            v = normal(generator);
        }
        // The first row is all zeros; for the shape with one row this is the whole input.
        std::fill_n(x.begin(), shape.in, 0.0f);
        if (shape.rows > 1) {
            // Scale 1: the halves stay halves.
            x[shape.in] = 127.0f;
            // With the peak at 127, 2.5 rounds to 2 and -3.5 to -4. Rounding halves away from zero
            // would give 3 for the first, and rounding them up would give -3 for the second.
            x[shape.in + 1] = 2.5f;
            x[shape.in + 2] = -3.5f;
        }
        const auto expected = simulated(layer, x, shape.rows);
        for (const Isa isa : testing::supported_isas()) {
            SCOPED_TRACE(static_cast<int>(isa));
            std::vector<float> y(expected.size());
            few_rows_int8(layer, x.data(), shape.rows, y.data(), isa);
            EXPECT_EQ(y, expected);
        }
    }
}

}  // namespace
}  // namespace tarvelo::speech
