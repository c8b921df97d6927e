#pragma once

#include <cstddef>

#include "speech/weights.h"

namespace tarvelo::speech {

// y[rows][out] = x[rows][in]·Wᵀ + b. Under int8 each row of x is quantized on the fly
// (127/max|row|, half to even) and the exact integer sums are scaled back to f32. The
// products are oneDNN's matmul (on packed weights for the layers applied to the audio),
// but for a few rows (the decoder's beams), which a kernel of ours multiplies reading
// each weight row once for all of them.
void linear(const Linear& layer, const float* x, int rows, float* y);

// C[M][N] = A[M][K]·op(B) + beta·C, row-major f32; op(B) = Bᵀ when b_transposed (B
// stored [N][K]). oneDNN's, like the int8 product: its OpenMP threads are the only pool
// the engine runs (OpenBLAS's own threads, beside them, spent most of the time yielding
// to each other).
void matmul(int M, int N, int K, const float* A, int lda, const float* B, int ldb,
            bool b_transposed, float* C, int ldc, float beta = 0.0f);

// GELU in place; its erf is within 4e-7 (a few float ulps) of the exact one.
void gelu(float* x, std::size_t count);

// Layer norm over rows of width `width`, eps 1e-5.
void layer_norm(const Norm& norm, const float* x, int rows, int width, float* y);

// x[i] += y[i].
void add_into(float* x, const float* y, std::size_t count);

// Softmax of each row in place.
void softmax_rows(float* x, int rows, int cols, int stride);

// The number of threads from now on: OpenMP's (the products and the loops over many
// rows, for work started on this thread) and the engine's own team's (the decoder's
// short loops, one team for the process).
void set_compute_threads(int threads);

}  // namespace tarvelo::speech
