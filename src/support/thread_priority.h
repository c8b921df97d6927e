#pragma once

namespace tarvelo::support {

// Lowers the scheduling priority of the calling thread alone (Linux keeps a nice value
// per thread) to at least `nice`; threads it starts later inherit it. A priority that
// is already lower stays. Failures are ignored: the work runs all the same.
void lower_thread_priority(int nice) noexcept;

}  // namespace tarvelo::support
