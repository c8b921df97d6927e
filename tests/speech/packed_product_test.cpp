#include "speech/packed_product.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "speech/kernels.h"
#include "speech/quantize.h"

namespace tarvelo::speech {
namespace {

Linear random_layer(int out, int in, bool bias) {
    std::mt19937 generator(7);
    std::normal_distribution<float> normal(0, 0.3f);
    std::vector<float> weight(std::size_t(out) * in);
    for (auto& value : weight) {
        value = normal(generator);
    }
    Linear layer;
    layer.out = out;
    layer.in = in;
    quantize_rows(weight, out, layer.quantized, layer.scale);
    set_compensation(layer);
    if (bias) {
        layer.bias.resize(out);
        for (auto& value : layer.bias) {
            value = normal(generator);
        }
    }
    return layer;
}

// What the int8 product means: the rows of x quantized as the weights are, exact integer
// sums, scaled back, the bias added.
std::vector<float> expected_product(const Linear& weights, const std::vector<float>& x, int rows) {
    std::vector<std::int8_t> quantized;
    std::vector<float> scales;
    quantize_rows(x, rows, quantized, scales);
    std::vector<float> y(std::size_t(rows) * weights.out);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < weights.out; ++c) {
            std::int32_t sum = 0;
            for (int k = 0; k < weights.in; ++k) {
                sum += std::int32_t(quantized[std::size_t(r) * weights.in + k]) *
                       weights.quantized[std::size_t(c) * weights.in + k];
            }
            y[std::size_t(r) * weights.out + c] =
                static_cast<float>(sum) / (scales[r] * weights.scale[c]);
            if (!weights.bias.empty()) {
                y[std::size_t(r) * weights.out + c] += weights.bias[c];
            }
        }
    }
    return y;
}

// Packed and row-major weights give the very floats of the plain int8 product (the
// integer sums are exact, with or without VNNI), for any row count and thread count,
// and packing frees the row-major copy.
TEST(PackedProduct, BothLayoutsGiveTheExactInt8ProductForAnyRowsAndThreads) {
    struct Shape {
        int out, in;
        bool bias;
    };
    for (const Shape shape :
         {Shape{48, 16, true}, Shape{40, 20, true}, Shape{96, 64, false}, Shape{384, 384, true}}) {
        const Linear plain = random_layer(shape.out, shape.in, shape.bias);
        Linear packed = plain;
        pack_for_many_rows(packed, 1500);
        EXPECT_EQ(packed.quantized.capacity(), 0u);  // the row-major copy is freed
        ASSERT_TRUE(packed.packed);
        EXPECT_GE(packed_size(*packed.packed), plain.quantized.size());
        for (const int rows : {1, 5, 9, 300, 1500}) {
            std::mt19937 generator(rows);
            std::normal_distribution<float> normal(0, 2);
            std::vector<float> x(std::size_t(rows) * shape.in);
            for (auto& value : x) {
                value = normal(generator);
            }
            std::fill_n(x.begin(), shape.in, 0.0f);  // a silent row keeps scale 1
            const auto expected = expected_product(plain, x, rows);
            for (const int threads : {1, 2}) {
                for (const Linear* layer : {&plain, static_cast<const Linear*>(&packed)}) {
                    SCOPED_TRACE(std::to_string(shape.out) + "x" + std::to_string(shape.in) + ", " +
                                 std::to_string(rows) + " rows, " + std::to_string(threads) +
                                 " threads, " + (layer->packed ? "packed" : "row-major"));
                    set_compute_threads(threads);
                    std::vector<float> y(expected.size());
                    linear(*layer, x.data(), rows, y.data());
                    EXPECT_EQ(y, expected);
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarvelo::speech
