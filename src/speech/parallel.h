#pragma once

namespace tarvelo::speech {

// body(i) for every i < count, shared among the OpenMP team only when `worth_it`: a
// region costs about a microsecond even when an `if` clause keeps it on one thread, and
// the decoder's step runs dozens of loops over a handful of rows.
template <class Body>
void for_each_index(int count, bool worth_it, const Body& body) {
    if (!worth_it) {
        for (int i = 0; i < count; ++i) {
            body(i);
        }
        return;
    }
#pragma omp parallel for schedule(static)
    for (int i = 0; i < count; ++i) {
        body(i);
    }
}

}  // namespace tarvelo::speech
