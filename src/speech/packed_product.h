#pragma once

#include <cstddef>
#include <cstdint>

#include "speech/weights.h"

namespace tarvelo::speech {

// Moves an int8 layer's rows into the layout oneDNN's matmul reads best (blocked, with
// the column sums it needs for signed activations) once, instead of the product packing
// them again on every call; the row-major copy is freed. For layers that only ever see
// many rows at once; `rows` is how many they usually see.
void pack_for_many_rows(Linear& layer, int rows);

// sums[rows][out] = x[rows][in]·Wᵀ on packed weights: exact integer sums.
void packed_product(const PackedWeights& weights, const std::int8_t* x, int rows,
                    std::int32_t* sums);

// The same on a layer's row-major weights, which oneDNN then reads in place.
void row_major_product(const Linear& layer, const std::int8_t* x, int rows, std::int32_t* sums);

// The bytes the packed weights take.
std::size_t packed_size(const PackedWeights& weights);

}  // namespace tarvelo::speech
