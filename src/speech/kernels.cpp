#include "speech/kernels.h"

#include <immintrin.h>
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
    for_each_index(rows, rows > 16,
                   [&](int r) { add_into(y + std::size_t(r) * out, layer.bias.data(), out); });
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
    const float inverse = 1.0f / std::sqrt(variance / static_cast<float>(width) + 1e-5f);
    for (i = 0; i + LANES <= width; i += LANES) {
        store(out + i, (load(row + i) - mean) * inverse * load(gamma + i) + load(beta + i));
    }
    for (; i < width; ++i) {
        out[i] = (row[i] - mean) * inverse * gamma[i] + beta[i];
    }
}

// One activation row to int8 as the weights are (127/max|row|, half to even); returns
// its scale.
float quantize_row(const float* row, int in, std::int8_t* quantized) {
    float peak = 0;
#pragma omp simd reduction(max : peak)
    for (int i = 0; i < in; ++i) {
        peak = std::max(peak, std::abs(row[i]));
    }
    const float scale = peak > 0 ? 127.0f / peak : 1.0f;
#pragma omp simd
    for (int i = 0; i < in; ++i) {
        quantized[i] =
            static_cast<std::int8_t>(std::clamp(std::nearbyint(row[i] * scale), -127.0f, 127.0f));
    }
    return scale;
}

// The same with AVX-512, which the compiler does not find for the narrowing to int8:
// the conversion rounds half to even as nearbyint does, and clamping before rounding
// gives the same integers. (The zero-masked forms keep GCC 12 from warning about the
// plain ones' undefined filler.)
__attribute__((target("avx512f"))) float quantize_row_avx512(const float* row, int in,
                                                             std::int8_t* quantized) {
    constexpr __mmask16 ALL = 0xffff;
    __m512 peaks = _mm512_setzero_ps();
    for (int i = 0; i < in; i += 16) {
        const __mmask16 lanes = in - i >= 16 ? ALL : (1u << (in - i)) - 1;
        peaks =
            _mm512_maskz_max_ps(ALL, peaks, _mm512_abs_ps(_mm512_maskz_loadu_ps(lanes, row + i)));
    }
    alignas(64) float lane_peaks[16];
    _mm512_store_ps(lane_peaks, peaks);
    const float peak = *std::max_element(lane_peaks, lane_peaks + 16);
    const float scale = peak > 0 ? 127.0f / peak : 1.0f;
    const __m512 scales = _mm512_set1_ps(scale);
    const __m512 low = _mm512_set1_ps(-127.0f), high = _mm512_set1_ps(127.0f);
    for (int i = 0; i < in; i += 16) {
        const __mmask16 lanes = in - i >= 16 ? ALL : (1u << (in - i)) - 1;
        const __m512 scaled = _mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, row + i), scales);
        const __m512 clamped =
            _mm512_maskz_min_ps(ALL, _mm512_maskz_max_ps(ALL, scaled, low), high);
        _mm512_mask_cvtepi32_storeu_epi8(quantized + i, lanes,
                                         _mm512_maskz_cvtps_epi32(ALL, clamped));
    }
    return scale;
}

}  // namespace

void linear(const Linear& layer, const float* x, int rows, float* y) {
    const int in = layer.in;
    const int out = layer.out;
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
    quantized_buffer.resize(std::size_t(rows) * in);
    scale_buffer.resize(rows);
    std::int8_t* const quantized = quantized_buffer.data();
    float* const row_scales = scale_buffer.data();
    static const bool avx512 = __builtin_cpu_supports("avx512f");
#pragma omp parallel for schedule(static) if (rows > 16)
    for (int r = 0; r < rows; ++r) {
        const float* row = x + std::size_t(r) * in;
        std::int8_t* row_quantized = quantized + std::size_t(r) * in;
        row_scales[r] = avx512 ? quantize_row_avx512(row, in, row_quantized)
                               : quantize_row(row, in, row_quantized);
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
    const int blocks = static_cast<int>((count + BLOCK - 1) / BLOCK);
    for_each_index(blocks, blocks > 16,
                   [&](int b) { gelu_run(x + b * BLOCK, std::min(BLOCK, count - b * BLOCK)); });
}

void layer_norm(const Norm& norm, const float* x, int rows, int width, float* y) {
    for_each_index(rows, rows > 16, [&](int r) {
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
