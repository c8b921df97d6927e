#pragma once

#include <cstdint>
#include <vector>

namespace tarvelo::speech {

// One row to int8 as every int8 tensor of the engine is made: scale 127/max|row| (1
// for a row of zeros), each value times the scale rounded to a float and then to the
// nearest integer, half to even. Returns the scale. `shifted`, when given, receives the
// values + 128 as unsigned bytes, as u8×s8 instructions read them.
float quantize_row(const float* row, int count, std::int8_t* out, std::uint8_t* shifted = nullptr);

// quantize_row over `rows` rows of values.size() / rows values each.
void quantize_rows(const std::vector<float>& values, int rows, std::vector<std::int8_t>& out,
                   std::vector<float>& scales);

}  // namespace tarvelo::speech
