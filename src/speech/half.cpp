/*
 * Converts floats to 16-bit halves and back. `narrow` checks once per process whether the
 * processor has F16C, then converts eight values at a time or one by one; both ways clamp to the
 * largest finite half before rounding.
 */
#include "speech/half.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tarvelo::speech {
namespace {

constexpr float LARGEST = 65504.0f;

Half narrow_one(float value) {
    // Without the clamp, a value from 65520 up would round to infinity; so 1e6 becomes 65504.
    const auto half = static_cast<_Float16>(std::clamp(value, -LARGEST, LARGEST));
    Half bits;
    std::memcpy(&bits, &half, sizeof bits);
    return bits;
}

// Eight at a time where the processor converts them itself.
__attribute__((target("avx2,f16c"))) void narrow_f16c(const float* in, std::size_t count,
                                                      Half* out) {
    const __m256 low = _mm256_set1_ps(-LARGEST), high = _mm256_set1_ps(LARGEST);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 values = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(in + i), low), high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm256_cvtps_ph(values, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    // The last values, fewer than eight: 3 of 19.
    std::transform(in + i, in + count, out + i, narrow_one);
}

}  // namespace

void narrow(const float* in, std::size_t count, Half* out) {
    static const bool f16c = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("f16c");
    if (f16c) {
        narrow_f16c(in, count, out);
    } else {
        std::transform(in, in + count, out, narrow_one);
    }
}

float half_to_float(Half half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000) << 16;
    std::uint32_t exponent = (half >> 10) & 0x1f;
    std::uint32_t mantissa = half & 0x3ff;
    std::uint32_t bits;
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000 | (mantissa << 13);
    } else if (exponent != 0) {
        // 112 is the difference of the exponent biases, 127 - 15: 0x3c00 has exponent 15, which
        // becomes 127, or 1.0.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal: shift until the leading one shows.
        exponent = 113;
        // The smallest half, 0x0001, shifts ten times, taking the exponent from 113 to 103: 2^(103
        // - 127) = 2^-24.
        while ((mantissa & 0x400) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3ff) << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace tarvelo::speech
