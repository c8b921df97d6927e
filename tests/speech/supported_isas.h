#pragma once

#include <vector>

#include "speech/isa.h"

namespace tarvelo::speech::testing {

// The instruction sets this processor runs: each a path of the kernels to check.
inline std::vector<Isa> supported_isas() {
    std::vector<Isa> isas;
    for (const Isa isa : {Isa::avx512, Isa::avx2, Isa::portable}) {
        if (isa_supported(isa)) {
            isas.push_back(isa);
        }
    }
    return isas;
}

}  // namespace tarvelo::speech::testing
