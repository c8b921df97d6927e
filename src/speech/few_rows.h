#pragma once

#include "speech/isa.h"
#include "speech/weights.h"

namespace tarvelo::speech {

// The decoder's products have as many rows as beams: too few for a GEMM to pay off,
// and bound by reading the weights once.
inline constexpr int FEW_ROWS = 8;

// y[rows][out] = x[rows][in]·Wᵀ + b for an int8 layer and rows <= FEW_ROWS: each row
// of x quantized as the GEMM path does it (127/max|row|, half to even), every weight
// row read once for all of them, the threads splitting the output columns. The integer
// sums are exact, so every `isa` gives the same result.
void few_rows_int8(const Linear& layer, const float* x, int rows, float* y, Isa isa = best_isa());

}  // namespace tarvelo::speech
