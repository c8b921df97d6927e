#pragma once

#include <vector>

#include "speech/half.h"
#include "speech/isa.h"

namespace tarvelo::speech {

inline constexpr int AUDIO_CONTEXT = 1500;
inline constexpr int TEXT_CONTEXT = 448;

// One decoder layer's keys and values of the window's audio, laid out for the step's
// products, which take the audio piece by piece: the keys as [head][piece][width][t
// in the piece] (a row's scores are then sums of vectors along t), the values as
// [head][t][width rounded up to whole vectors]; a piece of a head is one run of memory.
// As floats or, halving what a step reads, as half floats (then keys and values are
// empty and half_keys and half_values hold them).
struct AudioAttention {
    int heads = 0;
    int width = 0;
    int padded_width = 0;
    std::vector<float> keys, values;
    std::vector<Half> half_keys, half_values;
};

// From the layer's key-value product over the audio, [AUDIO_CONTEXT][2·d].
AudioAttention arrange_audio(const float* keys_values, int d, int heads, bool halves);

// Per head softmax(q·Kᵀ/√width)·V over the audio, for q [rows][d]; out [rows][d]. The
// audio is cut into fixed pieces whose partial softmaxes are merged in a fixed order,
// so the result does not depend on the number of threads (the instruction set may
// change the last bits: fused multiply-adds).
void cross_attention(const AudioAttention& audio, const float* q, int rows, float* out,
                     Isa isa = best_isa());

// One beam's cache of self-attention keys or values, [length][d]: floats or, as the
// audio's under int8 compute, half floats (then `floats` is empty), which halves what a
// step reads of a long text's caches.
struct BeamCache {
    std::vector<float> floats;
    std::vector<Half> halves;

    // Adds one row of d values, kept as halves when `as_halves`.
    void append(const float* row, int d, bool as_halves);
    // Room for as many rows as `other` has room for, so that a copy of it grows as it.
    void reserve_as(const BeamCache& other);
    void assign(const BeamCache& other);

    bool operator==(const BeamCache&) const = default;
};

// Causal self-attention of rows [beams·count] whose queries are q (row stride
// q_stride): row r is token `start + r % count` of beam r / count and sees that beam's
// cache up to itself. out [rows][d].
void self_attention(const float* q, int q_stride, int count, int start,
                    const std::vector<BeamCache>& keys, const std::vector<BeamCache>& values, int d,
                    int heads, float* out, Isa isa = best_isa());

}  // namespace tarvelo::speech
