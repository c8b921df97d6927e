#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvelo::speech {

// IEEE half floats, as int8 compute keeps the audio's attention keys and values: their
// reading is most of a decoder step's memory traffic after the weights.
using Half = std::uint16_t;

// Rounded to the nearest half (ties to even); beyond the halves' range, the largest.
void narrow(const float* in, std::size_t count, Half* out);

// The half's value, exactly.
float half_to_float(Half half);

}  // namespace tarvelo::speech
