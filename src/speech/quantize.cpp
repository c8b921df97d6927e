#include "speech/quantize.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "speech/vector_math.h"

namespace tarvelo::speech {

// 16 values at a time. Rounding adds and takes back 1.5·2²³, which leaves no bits for
// a fraction: half to even, as nearbyint; the product must be rounded to a float
// first, as the reference does, so no multiply-add may fuse the two.
TARVELO_VECTOR_CLONES __attribute__((optimize("fp-contract=off"))) float quantize_row(
    const float* row, int count, std::int8_t* out, std::uint8_t* shifted) {
    using Bytes = std::int8_t __attribute__((vector_size(LANES)));
    const int whole = count / LANES * LANES;
    Floats peaks{};
    for (int i = 0; i < whole; i += LANES) {
        const Floats v = load(row + i);
        const Floats magnitude = v < 0 ? -v : v;
        peaks = magnitude > peaks ? magnitude : peaks;
    }
    float peak = 0;
    for (int lane = 0; lane < LANES; ++lane) {
        peak = std::max(peak, peaks[lane]);
    }
    for (int i = whole; i < count; ++i) {
        peak = std::max(peak, std::abs(row[i]));
    }
    const float scale = peak > 0 ? 127.0f / peak : 1.0f;
    const float magic = 12582912.0f;
    for (int i = 0; i < whole; i += LANES) {
        const Floats scaled = load(row + i) * scale;
        const Floats rounded = clamp((scaled + magic) - magic, -127.0f, 127.0f);
        const Bytes values = __builtin_convertvector(__builtin_convertvector(rounded, Ints), Bytes);
        std::memcpy(out + i, &values, sizeof values);
        if (shifted != nullptr) {
            const Bytes moved = values ^ static_cast<std::int8_t>(-128);  // + 128 as unsigned
            std::memcpy(shifted + i, &moved, sizeof moved);
        }
    }
    for (int i = whole; i < count; ++i) {
        const float rounded = std::clamp(std::nearbyint(row[i] * scale), -127.0f, 127.0f);
        out[i] = static_cast<std::int8_t>(rounded);
        if (shifted != nullptr) {
            shifted[i] = static_cast<std::uint8_t>(static_cast<int>(rounded) + 128);
        }
    }
    return scale;
}

void quantize_rows(const std::vector<float>& values, int rows, std::vector<std::int8_t>& out,
                   std::vector<float>& scales) {
    const std::size_t row_size = values.size() / rows;
    out.resize(values.size());
    scales.resize(rows);
    for (int row = 0; row < rows; ++row) {
        scales[row] = quantize_row(values.data() + row * row_size, static_cast<int>(row_size),
                                   out.data() + row * row_size);
    }
}

}  // namespace tarvelo::speech
