#include "speech/few_rows.h"

// GCC 12's AVX-512 headers seed some intrinsics with a self-initialised "undefined"
// vector, which -Wuninitialized reports wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstdint>
#include <vector>

#include "speech/parallel.h"
#include "speech/quantize.h"

namespace tarvelo::speech {
namespace {

// The rows of x as the kernels read them, and what turns their sums back into floats.
struct Rows {
    int in = 0;
    const std::int8_t* values = nullptr;    // [rows][in]
    const std::uint8_t* shifted = nullptr;  // values + 128, for u8×s8 instructions
    const float* scales = nullptr;
};

struct Output {
    const Linear& layer;
    Rows x;
    float* y;

    void put(int r, int c, std::int32_t sum) const {
        float value = static_cast<float>(sum) / (x.scales[r] * layer.scale[c]);
        if (!layer.bias.empty()) {
            value += layer.bias[c];
        }
        y[std::size_t(r) * layer.out + c] = value;
    }

    // put() for columns c to c + 3; the same operations lane by lane.
    __attribute__((target("avx2"))) void put4(int r, int c, __m128i sums) const {
        __m128 value = _mm_div_ps(_mm_cvtepi32_ps(sums), _mm_mul_ps(_mm_set1_ps(x.scales[r]),
                                                                    _mm_loadu_ps(&layer.scale[c])));
        if (!layer.bias.empty()) {
            value = _mm_add_ps(value, _mm_loadu_ps(&layer.bias[c]));
        }
        _mm_storeu_ps(&y[std::size_t(r) * layer.out + c], value);
    }
};

// ---- AVX-512 VNNI: u8×s8 in 32-bit lanes; the layer's compensation takes the shift back.

// A single core's stream of weight rows runs far below what the memory can give
// unless asked for ahead.
constexpr std::size_t PREFETCH = 8192;

#define TARVELO_VNNI __attribute__((target("avx512f,avx512bw,avx512vnni")))

// The four sums of the 128-bit lanes taken together. (The masked extract, as the plain
// one leaves GCC 12 warning of an uninitialised operand.)
TARVELO_VNNI __m128i sum_lanes(__m512i v) {
    const __m256i halves =
        _mm256_add_epi32(_mm512_castsi512_si256(v), _mm512_maskz_extracti64x4_epi64(0xff, v, 1));
    return _mm_add_epi32(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
}

// The totals of four vectors of partial sums.
TARVELO_VNNI __m128i sum4(const __m512i* v) {
    const __m512i pairs01 =
        _mm512_add_epi32(_mm512_unpacklo_epi32(v[0], v[1]), _mm512_unpackhi_epi32(v[0], v[1]));
    const __m512i pairs23 =
        _mm512_add_epi32(_mm512_unpacklo_epi32(v[2], v[3]), _mm512_unpackhi_epi32(v[2], v[3]));
    // Each 128-bit lane now holds a partial sum of v[0], v[1], v[2], v[3] in that order.
    const __m512i lanes = _mm512_add_epi32(_mm512_unpacklo_epi64(pairs01, pairs23),
                                           _mm512_unpackhi_epi64(pairs01, pairs23));
    return sum_lanes(lanes);
}

// sum += u8 a · s8 b in 32-bit lanes, in place. GCC 12 copies the intrinsic's
// accumulator into a new register each time, and with twenty of them keeps half in memory.
[[gnu::always_inline]] TARVELO_VNNI inline void dpbusd(__m512i& sum, __m512i a, __m512i b) {
    asm("vpdpbusd %2, %1, %0" : "+v"(sum) : "v"(a), "v"(b));
}

template <int R, int C>
TARVELO_VNNI void vnni_block(const Output& out, int first) {
    const int in = out.layer.in;
    const std::int8_t* w = out.layer.quantized.data() + std::size_t(first) * in;
    __m512i sums[R][C];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) {
            sums[r][c] = _mm512_setzero_si512();
        }
    }
    for (int k = 0; k < in; k += 64) {
        const __mmask64 mask = in - k >= 64 ? ~__mmask64(0) : (__mmask64(1) << (in - k)) - 1;
        __m512i weights[C];
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) {
            weights[c] = _mm512_maskz_loadu_epi8(mask, w + std::size_t(c) * in + k);
            _mm_prefetch(reinterpret_cast<const char*>(w + PREFETCH + std::size_t(c) * in + k),
                         _MM_HINT_T0);
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const __m512i x =
                _mm512_maskz_loadu_epi8(mask, out.x.shifted + std::size_t(r) * in + k);
#pragma GCC unroll 8
            for (int c = 0; c < C; ++c) {
                dpbusd(sums[r][c], x, weights[c]);
            }
        }
    }
    if constexpr (C == 4) {
        const __m128i compensation = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(out.layer.compensation.data() + first));
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            out.put4(r, first, _mm_add_epi32(sum4(sums[r]), compensation));
        }
    } else {
        for (int r = 0; r < R; ++r) {
            for (int c = 0; c < C; ++c) {
                alignas(16) std::int32_t lanes[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum_lanes(sums[r][c]));
                out.put(
                    r, first + c,
                    lanes[0] + lanes[1] + lanes[2] + lanes[3] + out.layer.compensation[first + c]);
            }
        }
    }
}

// ---- AVX2: s8×s8 through maddubs, the sign moved onto x so |w| can be the u8 side;
// pairs of products stay below 2·128·127, inside 16 bits.

#define TARVELO_AVX2 __attribute__((target("avx2")))

template <int R>
TARVELO_AVX2 void avx2_column(const Output& out, int c) {
    const int in = out.layer.in;
    const std::int8_t* w = out.layer.quantized.data() + std::size_t(c) * in;
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i sums[R];
    for (int r = 0; r < R; ++r) {
        sums[r] = _mm256_setzero_si256();
    }
    int k = 0;
    for (; k + 32 <= in; k += 32) {
        const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k));
        const __m256i magnitudes = _mm256_abs_epi8(weights);
        for (int r = 0; r < R; ++r) {
            const __m256i x = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(out.x.values + std::size_t(r) * in + k));
            const __m256i pairs = _mm256_maddubs_epi16(magnitudes, _mm256_sign_epi8(x, weights));
            sums[r] = _mm256_add_epi32(sums[r], _mm256_madd_epi16(pairs, ones));
        }
    }
    for (int r = 0; r < R; ++r) {
        alignas(32) std::int32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums[r]);
        std::int32_t sum = 0;
        for (const std::int32_t lane : lanes) {
            sum += lane;
        }
        const std::int8_t* x = out.x.values + std::size_t(r) * in;
        for (int i = k; i < in; ++i) {
            sum += std::int32_t(x[i]) * w[i];
        }
        out.put(r, c, sum);
    }
}

// ---- Anything else: plain loops.

template <int R>
void portable_column(const Output& out, int c) {
    const int in = out.layer.in;
    const std::int8_t* w = out.layer.quantized.data() + std::size_t(c) * in;
    for (int r = 0; r < R; ++r) {
        const std::int8_t* x = out.x.values + std::size_t(r) * in;
        std::int32_t sum = 0;
        for (int i = 0; i < in; ++i) {
            sum += std::int32_t(x[i]) * std::int32_t(w[i]);
        }
        out.put(r, c, sum);
    }
}

// The most rows one pass over the weights keeps sums for in registers; more rows take a
// second pass over the same, by then cached, weights.
constexpr int GROUP_ROWS = 6;

using Block = void (*)(const Output&, int first);

// A kernel's blocks for R rows: `wide` takes `columns` output columns at a time,
// `single` one, for the columns left over.
struct Kernel {
    Block wide;
    Block single;
    int columns;
};

template <int R>
Kernel kernel_for(Isa isa) {
    switch (isa) {
        case Isa::avx512:
            return {vnni_block<R, 4>, vnni_block<R, 1>, 4};
        case Isa::avx2:
            return {avx2_column<R>, avx2_column<R>, 1};
        case Isa::portable:
            break;
    }
    return {portable_column<R>, portable_column<R>, 1};
}

Kernel kernel(Isa isa, int rows) {
    switch (rows) {
        case 1:
            return kernel_for<1>(isa);
        case 2:
            return kernel_for<2>(isa);
        case 3:
            return kernel_for<3>(isa);
        case 4:
            return kernel_for<4>(isa);
        case 5:
            return kernel_for<5>(isa);
        default:
            return kernel_for<GROUP_ROWS>(isa);
    }
}

}  // namespace

void few_rows_int8(const Linear& layer, const float* x, int rows, float* y, Isa isa) {
    const int in = layer.in;
    const int out = layer.out;
    // Scratch reused between calls; the loop below runs on other threads, so it reaches
    // it through plain pointers, never through the thread_local names.
    thread_local std::vector<std::int8_t> values;
    thread_local std::vector<std::uint8_t> shifted;
    values.resize(std::size_t(rows) * in);
    shifted.resize(values.size());
    float scales[FEW_ROWS];
    for (int r = 0; r < rows; ++r) {
        scales[r] = quantize_row(x + std::size_t(r) * in, in, values.data() + std::size_t(r) * in,
                                 shifted.data() + std::size_t(r) * in);
    }
    const int first_group = rows <= GROUP_ROWS ? rows : (rows + 1) / 2;
    const int groups = first_group < rows ? 2 : 1;
    const Output outputs[2] = {
        {layer, {in, values.data(), shifted.data(), scales}, y},
        {layer,
         {in, values.data() + std::size_t(first_group) * in,
          shifted.data() + std::size_t(first_group) * in, scales + first_group},
         y + std::size_t(first_group) * out}};
    const Kernel kernels[2] = {kernel(isa, first_group), kernel(isa, rows - first_group)};
    const int columns = kernels[0].columns;
    const int blocks = out / columns;
    for_each_index(blocks, out >= 256, [&](int b) {
        for (int g = 0; g < groups; ++g) {
            kernels[g].wide(outputs[g], b * columns);
        }
    });
    for (int c = blocks * columns; c < out; ++c) {
        for (int g = 0; g < groups; ++g) {
            kernels[g].single(outputs[g], c);
        }
    }
}

}  // namespace tarvelo::speech
