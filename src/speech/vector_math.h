#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

// In code built for the plain x86-64 target GCC warns, wherever these vectors appear,
// that AVX-512 code would pass them differently; they never cross a call, so the files
// that include this header go without that warning.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tarvelo::speech {

// Sixteen floats as GCC's vector extension: one AVX-512 register, two AVX ones or four
// SSE ones, as the target of the function they are inlined into allows. The loops built
// on them are compiled once per instruction set (target_clones) and stay one source.
using Floats = float __attribute__((vector_size(64)));
using Ints = std::int32_t __attribute__((vector_size(64)));
inline constexpr int LANES = 16;

// Functions whose loops run on these vectors, built for AVX-512, for AVX2 and for the
// plain target; the loader picks what the processor has.
#define TARVELO_VECTOR_CLONES \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))

[[gnu::always_inline]] inline Floats load(const float* p) {
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store(float* p, Floats v) {
    std::memcpy(p, &v, sizeof v);
}

// The lanes' total, halves added to halves.
[[gnu::always_inline]] inline float sum(Floats v) {
    using Eight = float __attribute__((vector_size(32)));
    using Four = float __attribute__((vector_size(16)));
    const Eight eight = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7) +
                        __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    const Four four = __builtin_shufflevector(eight, eight, 0, 1, 2, 3) +
                      __builtin_shufflevector(eight, eight, 4, 5, 6, 7);
    return (four[0] + four[2]) + (four[1] + four[3]);
}

[[gnu::always_inline]] inline Floats splat(float value) {
    return Floats{} + value;
}

[[gnu::always_inline]] inline Floats clamp(Floats x, float low, float high) {
    x = x < low ? splat(low) : x;
    return x > high ? splat(high) : x;
}

// e^x within a few ulp over the floats' range (Cephes' reduction and polynomial).
[[gnu::always_inline]] inline Floats exp(Floats x) {
    x = clamp(x, -87.3f, 88.3f);
    // n = round(x / ln 2): the magic constant pushes the fraction out of the mantissa.
    const Floats magic = splat(12582912.0f);
    const Floats n = (x * 1.44269504088896341f + magic) - magic;
    const Floats r = x - n * 0.693359375f - n * -2.12194440e-4f;
    Floats p = splat(1.9875691500e-4f);
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    const Ints bits = (__builtin_convertvector(n, Ints) + 127) << 23;
    Floats power;
    std::memcpy(&power, &bits, sizeof power);
    return p * power;
}

// erf(x) to about 1e-7 absolute: an odd rational function on [-4, 4], beyond which
// erf is ±1 in floats.
[[gnu::always_inline]] inline Floats erf(Floats x) {
    x = clamp(x, -4.0f, 4.0f);
    const Floats x2 = x * x;
    Floats p = splat(-2.72614225801306e-10f);
    p = p * x2 + 2.77068142495902e-08f;
    p = p * x2 + -2.10102402082508e-06f;
    p = p * x2 + -5.69250639462346e-05f;
    p = p * x2 + -7.34990630326855e-04f;
    p = p * x2 + -2.95459980854025e-03f;
    p = p * x2 + -1.60960333262415e-02f;
    Floats q = splat(-1.45660718464996e-05f);
    q = q * x2 + -2.13374055278905e-04f;
    q = q * x2 + -1.68282697438203e-03f;
    q = q * x2 + -7.37332916720468e-03f;
    q = q * x2 + -1.42647390514189e-02f;
    return x * p / q;
}

// The largest of s[t] for t < n, lane by lane: one value at a time, each comparison
// waits on the one before.
[[gnu::always_inline]] inline float largest(const float* s, int n) {
    constexpr float lowest = -std::numeric_limits<float>::infinity();
    Floats peaks = splat(lowest);
    int t = 0;
    for (; t + LANES <= n; t += LANES) {
        const Floats v = load(s + t);
        peaks = v > peaks ? v : peaks;
    }
    float peak = lowest;
    for (int lane = 0; lane < LANES; ++lane) {
        peak = std::max(peak, peaks[lane]);
    }
    for (; t < n; ++t) {
        peak = std::max(peak, s[t]);
    }
    return peak;
}

// x·Φ(x), with the exact erf of the GELU the models were trained with.
[[gnu::always_inline]] inline Floats gelu(Floats x) {
    return x * 0.5f * (1.0f + erf(x * 0.70710678118654752f));
}

}  // namespace tarvelo::speech
