/*
 * Asks the processor which kernel instruction sets it can run, and remembers the best for the life
 * of the process.
 */
#include "speech/isa.h"

namespace tarvelo::speech {

bool isa_supported(Isa isa) {
    switch (isa) {
        case Isa::avx512:
            // VNNI is asked for separately, as x86-64-v4 does not include it.
            return __builtin_cpu_supports("x86-64-v4") && __builtin_cpu_supports("avx512vnni");
        case Isa::avx2:
            return __builtin_cpu_supports("x86-64-v3");
        case Isa::portable:
            return true;
    }
    return false;
}

Isa best_isa() {
    static const Isa best = isa_supported(Isa::avx512) ? Isa::avx512
                            : isa_supported(Isa::avx2) ? Isa::avx2
                                                       : Isa::portable;
    return best;
}

}  // namespace tarvelo::speech
