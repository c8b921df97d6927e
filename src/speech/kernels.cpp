#include "speech/kernels.h"

#include <omp.h>
#include <oneapi/dnnl/dnnl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "speech/few_rows.h"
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
#pragma omp parallel for schedule(static) if (rows > 16)
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < out; ++c) {
            y[std::size_t(r) * out + c] += layer.bias[c];
        }
    }
}

TARVELO_VECTOR_CLONES void gelu_run(float* x, std::size_t count) {
    std::size_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        store(x + i, gelu(load(x + i)));
    }
    if (i < count) {
        float tail[LANES] = {};
        std::copy(x + i, x + count, tail);
        const Floats values = gelu(load(tail));
        for (std::size_t lane = 0; i + lane < count; ++lane) {
            x[i + lane] = values[lane];
        }
    }
}

}  // namespace

void linear(const Linear& layer, const float* x, int rows, float* y) {
    const int in = layer.in;
    const int out = layer.out;
    if (layer.quantized.empty()) {
        matmul(rows, out, in, x, in, layer.weight.data(), in, true, y, out);
        add_bias(layer, rows, y);
        return;
    }
    if (rows <= FEW_ROWS) {
        few_rows_int8(layer, x, rows, y);
        return;
    }
    // Scratch reused between calls; the loops below run on other threads, so they reach
    // it through plain pointers, never through the thread_local names.
    thread_local std::vector<std::int8_t> quantized_buffer;
    thread_local std::vector<std::uint8_t> shifted_buffer;
    thread_local std::vector<float> scale_buffer;
    thread_local std::vector<std::int32_t> sum_buffer;
    quantized_buffer.resize(std::size_t(rows) * in);
    scale_buffer.resize(rows);
    std::int8_t* const quantized = quantized_buffer.data();
    float* const row_scales = scale_buffer.data();
#pragma omp parallel for schedule(static) if (rows > 16)
    for (int r = 0; r < rows; ++r) {
        const float* row = x + std::size_t(r) * in;
        float peak = 0;
        for (int i = 0; i < in; ++i) {
            peak = std::max(peak, std::abs(row[i]));
        }
        const float scale = peak > 0 ? 127.0f / peak : 1.0f;
        row_scales[r] = scale;
        std::int8_t* q = quantized + std::size_t(r) * in;
        for (int i = 0; i < in; ++i) {
            q[i] = static_cast<std::int8_t>(
                std::clamp(std::nearbyint(row[i] * scale), -127.0f, 127.0f));
        }
    }
    // The u8×s8 product wants x + 128; the layer's compensation takes 128·Σw back off.
    shifted_buffer.resize(quantized_buffer.size());
    sum_buffer.resize(std::size_t(rows) * out);
    std::uint8_t* const shifted = shifted_buffer.data();
    std::int32_t* const sums = sum_buffer.data();
    const std::size_t count = quantized_buffer.size();
#pragma omp parallel for schedule(static) if (count > 65536)
    for (std::size_t i = 0; i < count; ++i) {
        shifted[i] = static_cast<std::uint8_t>(int(quantized[i]) + 128);
    }
    const auto status = dnnl_gemm_u8s8s32('N', 'T', 'R', rows, out, in, 1.0f, shifted, in, 0,
                                          layer.quantized.data(), in, 0, 0.0f, sums, out,
                                          layer.compensation.data());
    if (status != dnnl_success) {
        throw std::runtime_error("The int8 matrix product failed.");
    }
#pragma omp parallel for schedule(static) if (rows > 16)
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < out; ++c) {
            y[std::size_t(r) * out + c] = static_cast<float>(sums[std::size_t(r) * out + c]) /
                                          (row_scales[r] * layer.scale[c]);
        }
    }
    add_bias(layer, rows, y);
}

void gelu(float* x, std::size_t count) {
    constexpr std::size_t BLOCK = 4096;
    const std::size_t blocks = (count + BLOCK - 1) / BLOCK;
#pragma omp parallel for schedule(static) if (blocks > 16)
    for (std::size_t b = 0; b < blocks; ++b) {
        gelu_run(x + b * BLOCK, std::min(BLOCK, count - b * BLOCK));
    }
}

void layer_norm(const Norm& norm, const float* x, int rows, int width, float* y) {
#pragma omp parallel for schedule(static) if (rows > 16)
    for (int r = 0; r < rows; ++r) {
        const float* row = x + std::size_t(r) * width;
        double mean = 0;
#pragma omp simd reduction(+ : mean)
        for (int i = 0; i < width; ++i) {
            mean += row[i];
        }
        mean /= width;
        double variance = 0;
#pragma omp simd reduction(+ : variance)
        for (int i = 0; i < width; ++i) {
            variance += (row[i] - mean) * (row[i] - mean);
        }
        const double inverse = 1.0 / std::sqrt(variance / width + 1e-5);
        float* out = y + std::size_t(r) * width;
        for (int i = 0; i < width; ++i) {
            out[i] = static_cast<float>((row[i] - mean) * inverse) * norm.gamma[i] + norm.beta[i];
        }
    }
}

void softmax_rows(float* x, int rows, int cols, int stride) {
#pragma omp parallel for schedule(static) if (rows > 16)
    for (int r = 0; r < rows; ++r) {
        float* row = x + std::size_t(r) * stride;
        const float peak = *std::max_element(row, row + cols);
        double total = 0;
        for (int c = 0; c < cols; ++c) {
            row[c] = std::exp(row[c] - peak);
            total += row[c];
        }
        const float inverse = static_cast<float>(1.0 / total);
        for (int c = 0; c < cols; ++c) {
            row[c] *= inverse;
        }
    }
}

void set_compute_threads(int threads) {
    omp_set_num_threads(threads);
}

}  // namespace tarvelo::speech
