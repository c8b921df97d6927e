/*
 * Holds the arithmetic that the transformer layers are built from. `linear` takes one of three
 * ways: an f32 product, the few-row kernel for small int8 batches, or quantizing the rows,
 * multiplying them as integers and scaling the sums back. The other kernels work in vector lanes
 * and finish the remainder separately, and the loops over rows or blocks use threads only above 16
 * of them.
 */
#include "speech/kernels.h"

#include <omp.h>
#include <oneapi/dnnl/dnnl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "speech/few_rows.h"
#include "speech/packed_product.h"
#include "speech/parallel.h"
#include "speech/quantize.h"
#include "speech/vector_math.h"

namespace tarvelo::speech {

void matmul(int M, int N, int K, const float* A, int lda, const float* B, int ldb,
            bool b_transposed, float* C, int ldc, float beta) {
    const auto status =
        dnnl_sgemm('N', b_transposed ? 'T' : 'N', M, N, K, 1.0f, A, lda, B, ldb, beta, C, ldc);
    if (status != dnnl_success) {
        throw std::runtime_error("The f32 matrix product failed.");
    }
}

namespace {

void add_bias(const Linear& layer, int rows, float* y) {
    if (layer.bias.empty()) {
        return;
    }
    const int out = layer.out;
    for_each_index_on_openmp(rows, rows > 16, [&](int r) {
        add_into(y + std::size_t(r) * out, layer.bias.data(), out);
    });
}

TARVELO_VECTOR_CLONES void gelu_run(float* x, std::size_t count) {
    std::size_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        store(x + i, gelu(load(x + i)));
    }
    if (i < count) {
        // The remainder is padded with zeros to a full vector, so it goes through the same
        // approximation as the rest; only the real values are written back.
        float tail[LANES] = {};
        std::copy(x + i, x + count, tail);
        const Floats values = gelu(load(tail));
        for (std::size_t lane = 0; i + lane < count; ++lane) {
            x[i + lane] = values[lane];
        }
    }
}

// Sums in float lanes: a row is a few hundred values, whose sum loses far less than the
// int8 products around it.
TARVELO_VECTOR_CLONES void layer_norm_row(const float* gamma, const float* beta, const float* row,
                                          int width, float* out) {
    Floats lanes{};
    int i = 0;
    for (; i + LANES <= width; i += LANES) {
        lanes += load(row + i);
    }
    float mean = sum(lanes);
    for (; i < width; ++i) {
        mean += row[i];
    }
    mean /= static_cast<float>(width);
    lanes = Floats{};
    for (i = 0; i + LANES <= width; i += LANES) {
        const Floats centred = load(row + i) - mean;
        lanes += centred * centred;
    }
    float variance = sum(lanes);
    for (; i < width; ++i) {
        variance += (row[i] - mean) * (row[i] - mean);
    }
    // The 1e-5 keeps a constant row from dividing by zero: its centred values are all 0, so the
    // output is just beta.
    const float inverse = 1.0f / std::sqrt(variance / static_cast<float>(width) + 1e-5f);
    // Writing starts only here, after both passes over the row, and each value is read before its
    // own slot is written, so `out` may be `row` itself.
    for (i = 0; i + LANES <= width; i += LANES) {
        store(out + i, (load(row + i) - mean) * inverse * load(gamma + i) + load(beta + i));
    }
    for (; i < width; ++i) {
        out[i] = (row[i] - mean) * inverse * gamma[i] + beta[i];
    }
}

}  // namespace

void linear(const Linear& layer, const float* x, int rows, float* y) {
    const int in = layer.in;
    const int out = layer.out;
    // Both conditions are needed: a packed layer can have no row-major bytes, so an empty
    // `quantized` alone does not mean f32 weights.
    if (layer.quantized.empty() && !layer.packed) {
        matmul(rows, out, in, x, in, layer.weight.data(), in, true, y, out);
        add_bias(layer, rows, y);
        return;
    }
    // Packed weights have no rows to read; only the audio's layers are packed.
    if (rows <= FEW_ROWS && !layer.packed) {
        few_rows_int8(layer, x, rows, y);
        return;
    }
    // Scratch reused between calls; the loops below run on other threads, so they reach
    // it through plain pointers, never through the thread_local names.
    thread_local std::vector<std::int8_t> quantized_buffer;
    thread_local std::vector<float> scale_buffer;
    thread_local std::vector<std::int32_t> sum_buffer;
    // The buffers belong to the calling thread and keep their capacity, so repeated calls of the
    // same size allocate nothing.
    quantized_buffer.resize(std::size_t(rows) * in);
    scale_buffer.resize(rows);
    std::int8_t* const quantized = quantized_buffer.data();
    float* const row_scales = scale_buffer.data();
#pragma omp parallel for schedule(static) if (rows > 16)
    for (int r = 0; r < rows; ++r) {
        const float* row = x + std::size_t(r) * in;
        std::int8_t* row_quantized = quantized + std::size_t(r) * in;
        row_scales[r] = quantize_row(row, in, row_quantized);
    }
    sum_buffer.resize(std::size_t(rows) * out);
    std::int32_t* const sums = sum_buffer.data();
    if (layer.packed) {
        packed_product(*layer.packed, quantized, rows, sums);
    } else {
        row_major_product(layer, quantized, rows, sums);
    }
    const float* const bias = layer.bias.empty() ? nullptr : layer.bias.data();
    const float* const scale = layer.scale.data();
#pragma omp parallel for schedule(static) if (rows > 16)
    for (int r = 0; r < rows; ++r) {
        const std::int32_t* row = sums + std::size_t(r) * out;
        float* result = y + std::size_t(r) * out;
#pragma omp simd
        for (int c = 0; c < out; ++c) {
            // Each sum is too large by both scales. For x = 2 in a row whose peak is 2 (scale
            // 63.5) and a weight 0.5 at scale 254, the bytes are 127 and 127: 16129 / (63.5·254) =
            // 1, which is 2·0.5.
            result[c] = static_cast<float>(row[c]) / (row_scales[r] * scale[c]);
        }
        if (bias != nullptr) {
#pragma omp simd
            for (int c = 0; c < out; ++c) {
                result[c] += bias[c];
            }
        }
    }
}

void gelu(float* x, std::size_t count) {
    constexpr std::size_t BLOCK = 4096;
    // Rounded up so that the last block may be short: 10000 values make three blocks, the last of
    // 1808.
    const int blocks = static_cast<int>((count + BLOCK - 1) / BLOCK);
    for_each_index_on_openmp(blocks, blocks > 16, [&](int b) {
        gelu_run(x + b * BLOCK, std::min(BLOCK, count - b * BLOCK));
    });
}

void layer_norm(const Norm& norm, const float* x, int rows, int width, float* y) {
    for_each_index_on_openmp(rows, rows > 16, [&](int r) {
        layer_norm_row(norm.gamma.data(), norm.beta.data(), x + std::size_t(r) * width, width,
                       y + std::size_t(r) * width);
    });
}

TARVELO_VECTOR_CLONES void add_into(float* x, const float* y, std::size_t count) {
    std::size_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        store(x + i, load(x + i) + load(y + i));
    }
    for (; i < count; ++i) {
        x[i] += y[i];
    }
}

namespace {

// Below this std::exp gives 0 by its slow path, which sets errno: the encoder's rows
// hold many such scores, and one at a time they took a third of its time.
constexpr float EXP_GIVES_ZERO = -0x1.9fe368p6f;  // log(2^-150)

TARVELO_VECTOR_CLONES void softmax_row(float* row, int cols) {
    // With the peak subtracted, the largest exponent is 0, so nothing overflows and the total is
    // at least 1. Scores {2, 0} become exp(0) = 1 and exp(-2) = 0.135, then 0.881 and 0.119.
    const float peak = largest(row, cols);
    double total = 0;
    for (int c = 0; c < cols; ++c) {
        const float x = row[c] - peak;
        row[c] = x < EXP_GIVES_ZERO ? 0.0f : std::exp(x);
        total += row[c];
    }
    const float inverse = static_cast<float>(1.0 / total);
    for (int c = 0; c < cols; ++c) {
        row[c] *= inverse;
    }
}

}  // namespace

void softmax_rows(float* x, int rows, int cols, int stride) {
#pragma omp parallel for schedule(static) if (rows > 16)
    for (int r = 0; r < rows; ++r) {
        // `stride` may exceed `cols`, and the values between the rows stay untouched. It must not
        // be smaller, or rows handled by different threads would overlap.
        softmax_row(x + std::size_t(r) * stride, cols);
    }
}

void set_compute_threads(int threads) {
    omp_set_num_threads(threads);
    Team::shared().resize(threads);
}

}  // namespace tarvelo::speech
