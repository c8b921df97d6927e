#pragma once

#include "speech/team.h"

namespace tarvelo::speech {

// body(i) for every i < count on the calling thread.
template <class Body>
void for_each_index_here(int count, const Body& body) {
    for (int i = 0; i < count; ++i) {
        body(i);
    }
}

// body(i) for every i < count, shared among the engine's team only when `worth_it`: a
// loop over a handful of rows is done sooner on the calling thread alone.
template <class Body>
void for_each_index(int count, bool worth_it, const Body& body) {
    if (!worth_it) {
        return for_each_index_here(count, body);
    }
    Team::shared().run(count, &body, [](const void* context, int begin, int end) {
        const Body& run = *static_cast<const Body*>(context);
        for (int i = begin; i < end; ++i) {
            run(i);
        }
    });
}

// The same on OpenMP's team, for loops over the audio's many rows: the encoder's
// products run on that team, and members of two teams spinning side by side between
// loops can starve each other's work when the processor is short of cores.
template <class Body>
void for_each_index_on_openmp(int count, bool worth_it, const Body& body) {
    if (!worth_it) {
        return for_each_index_here(count, body);
    }
#pragma omp parallel for schedule(static)
    for (int i = 0; i < count; ++i) {
        body(i);
    }
}

}  // namespace tarvelo::speech
