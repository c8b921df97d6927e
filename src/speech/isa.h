#pragma once

namespace tarvelo::speech {

// The instruction sets the decoder's own kernels are written for, best first: AVX-512
// with VNNI (x86-64-v4 and vpdpbusd), AVX2 with FMA and F16C (x86-64-v3), plain code.
enum class Isa { avx512, avx2, portable };

bool isa_supported(Isa isa);
Isa best_isa();

}  // namespace tarvelo::speech
