#include "speech/attention.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "speech/parallel.h"
#include "speech/vector_math.h"

namespace tarvelo::speech {
namespace {

// The audio's pieces: each is one task's keys and values per head, small enough for
// the core's cache, and there are enough of them to share among the threads.
constexpr int PIECE = 192;
constexpr int PIECES = (AUDIO_CONTEXT + PIECE - 1) / PIECE;
// Rows that one pass over a piece takes at once (their sums fill the registers).
constexpr int GROUP = 5;

int round_up(int value, int step) {
    return (value + step - 1) / step * step;
}

// s[t] = e^(s[t] − peak) for t < n; returns their sum.
[[gnu::always_inline]] inline float exponentials(float* s, int n, float peak) {
    Floats totals{};
    int t = 0;
    for (; t + LANES <= n; t += LANES) {
        const Floats e = exp(load(s + t) - peak);
        store(s + t, e);
        totals += e;
    }
    float total = sum(totals);
    if (t < n) {
        float tail[LANES] = {};
        std::copy(s + t, s + n, tail);
        const Floats e = exp(load(tail) - peak);
        for (int lane = 0; lane < n - t; ++lane) {
            s[t + lane] = e[lane];
            total += e[lane];
        }
    }
    return total;
}

// What one piece of the audio gives a row and a head: the largest score, the sum of
// the exponentials and the weighted sum of values, all relative to that largest score.
struct Partials {
    float* peaks;   // [piece][row][head]
    float* sums;    // [piece][row][head]
    float* values;  // [piece][row][head][padded width]
    int rows;
    int heads;
    int padded_width;

    std::size_t at(int piece, int row, int head) const {
        return (std::size_t(piece) * rows + row) * heads + head;
    }
};

struct CrossTask {
    const float* q;
    int d;
    int width;
    float scale;
    const Partials& partials;
};

// One head's keys and values over one piece of the audio: keys [width][PIECE], values
// [count][padded width], floats or halves.
template <class T>
struct Piece {
    int head;
    int index;
    int count;
    const T* keys;
    const T* values;
    const T* next_keys;  // the keys of the piece after, or nullptr
    std::size_t keys_size;
};

// Asks for memory a line at a time ahead of its use, so that the reads of a piece's
// values and of the next piece's keys overlap the sums before them.
class Prefetch {
  public:
    Prefetch(const void* from, std::size_t bytes)
        : _at(static_cast<const char*>(from)), _end(_at + (from == nullptr ? 0 : bytes)) {}

    [[gnu::always_inline]] void lines(int count) {
        for (int i = 0; i < count && _at < _end; ++i, _at += 64) {
            __builtin_prefetch(_at, 0, 2);
        }
    }

  private:
    const char* _at;
    const char* _end;
};

// How the kernels below read sixteen stored values. These are inlined (the entry points
// flatten them) into code built for the instruction set each is written for.
struct FloatLoads {
    static Floats get(const float* p) { return load(p); }
    static float one(const float* p) { return *p; }
};

struct HalfLoadsAvx512 {
    __attribute__((target("avx512f"))) static Floats get(const Half* p) {
        // (The masked form, as the plain one leaves GCC 12 warning of an uninitialised
        // operand.)
        return reinterpret_cast<Floats>(
            _mm512_maskz_cvtph_ps(0xffff, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
    }
    static float one(const Half* p) { return half_to_float(*p); }
};

struct HalfLoadsF16c {
    __attribute__((target("avx2,f16c"))) static Floats get(const Half* p) {
        Floats v;
        const __m256 low = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const __m256 high =
            _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
        std::memcpy(&v, &low, sizeof low);
        std::memcpy(reinterpret_cast<char*>(&v) + sizeof low, &high, sizeof high);
        return v;
    }
    static float one(const Half* p) { return half_to_float(*p); }
};

struct HalfLoadsPortable {
    static Floats get(const Half* p) {
        Floats v;
        for (int lane = 0; lane < LANES; ++lane) {
            v[lane] = half_to_float(p[lane]);
        }
        return v;
    }
    static float one(const Half* p) { return half_to_float(*p); }
};

// Scores of R rows over one piece, 2·LANES keys at a time.
template <int R, class Loads, class T>
void piece_scores(const CrossTask& task, int first_row, const Piece<T>& piece, int padded_width,
                  float (*scores)[PIECE]) {
    const int d = task.d;
    const float* q = task.q + std::size_t(first_row) * d + piece.head * task.width;
    Prefetch values(piece.values, std::size_t(piece.count) * padded_width * sizeof(T));
    for (int t = 0; t < PIECE; t += 2 * LANES) {
        Floats low[R] = {}, high[R] = {};
        for (int i = 0; i < task.width; ++i) {
            values.lines(1);
            const T* k = piece.keys + std::size_t(i) * PIECE + t;
            const Floats k_low = Loads::get(k), k_high = Loads::get(k + LANES);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                const float qi = q[std::size_t(r) * d + i];
                low[r] += qi * k_low;
                high[r] += qi * k_high;
            }
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            store(&scores[r][t], low[r] * task.scale);
            store(&scores[r][t + LANES], high[r] * task.scale);
        }
    }
}

// Σ_t weights[r][t]·V[t] over a piece for J vectors of the head's values from `column`,
// into out + r·out_stride.
template <int R, int J, class Loads, class T>
void piece_values(const Piece<T>& piece, int stride, const float (*weights)[PIECE], int column,
                  float* out, std::size_t out_stride) {
    Floats sums[R][J] = {};
    Prefetch next(column == 0 ? piece.next_keys : nullptr, piece.keys_size * sizeof(T));
    for (int t = 0; t < piece.count; ++t) {
        next.lines(2);
        Floats v[J];
#pragma GCC unroll 8
        for (int j = 0; j < J; ++j) {
            v[j] = Loads::get(piece.values + std::size_t(t) * stride + column + j * LANES);
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const float weight = weights[r][t];
#pragma GCC unroll 8
            for (int j = 0; j < J; ++j) {
                sums[r][j] += weight * v[j];
            }
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
#pragma GCC unroll 8
        for (int j = 0; j < J; ++j) {
            store(out + r * out_stride + column + j * LANES, sums[r][j]);
        }
    }
}

template <int R, class Loads, class T>
void attend_piece(const CrossTask& task, int first_row, const Piece<T>& piece) {
    float scores[R][PIECE];
    piece_scores<R, Loads>(task, first_row, piece, task.partials.padded_width, scores);
    const Partials& p = task.partials;
    for (int r = 0; r < R; ++r) {
        const float peak = largest(scores[r], piece.count);
        p.peaks[p.at(piece.index, first_row + r, piece.head)] = peak;
        p.sums[p.at(piece.index, first_row + r, piece.head)] =
            exponentials(scores[r], piece.count, peak);
    }
    float* out = p.values + p.at(piece.index, first_row, piece.head) * p.padded_width;
    const std::size_t out_stride = std::size_t(p.heads) * p.padded_width;
    int column = 0;
    for (; column + 4 * LANES <= p.padded_width; column += 4 * LANES) {
        piece_values<R, 4, Loads>(piece, p.padded_width, scores, column, out, out_stride);
    }
    for (; column < p.padded_width; column += LANES) {
        piece_values<R, 1, Loads>(piece, p.padded_width, scores, column, out, out_stride);
    }
}

template <class Loads, class T>
void attend_rows(const CrossTask& task, int first_row, int rows, const Piece<T>& piece) {
    switch (rows) {
        case 1:
            return attend_piece<1, Loads>(task, first_row, piece);
        case 2:
            return attend_piece<2, Loads>(task, first_row, piece);
        case 3:
            return attend_piece<3, Loads>(task, first_row, piece);
        case 4:
            return attend_piece<4, Loads>(task, first_row, piece);
        default:
            return attend_piece<GROUP, Loads>(task, first_row, piece);
    }
}

// Floats read as they are, halves through the instruction set's own conversion.
template <class HalfLoads, class T>
using LoadsOf = std::conditional_t<std::is_same_v<T, Half>, HalfLoads, FloatLoads>;

// The entry points, each flattened into one function built for its instruction set.

template <class T>
__attribute__((target("arch=x86-64-v4"), flatten)) void attend_avx512(const CrossTask& task,
                                                                      int first_row, int rows,
                                                                      const Piece<T>& piece) {
    attend_rows<LoadsOf<HalfLoadsAvx512, T>>(task, first_row, rows, piece);
}

template <class T>
__attribute__((target("arch=x86-64-v3"), flatten)) void attend_avx2(const CrossTask& task,
                                                                    int first_row, int rows,
                                                                    const Piece<T>& piece) {
    attend_rows<LoadsOf<HalfLoadsF16c, T>>(task, first_row, rows, piece);
}

template <class T>
__attribute__((flatten)) void attend_portable(const CrossTask& task, int first_row, int rows,
                                              const Piece<T>& piece) {
    attend_rows<LoadsOf<HalfLoadsPortable, T>>(task, first_row, rows, piece);
}

template <class T>
void attend_with(Isa isa, const CrossTask& task, int first_row, int rows, const Piece<T>& piece) {
    switch (isa) {
        case Isa::avx512:
            return attend_avx512(task, first_row, rows, piece);
        case Isa::avx2:
            return attend_avx2(task, first_row, rows, piece);
        case Isa::portable:
            break;
    }
    attend_portable(task, first_row, rows, piece);
}

// One task: the rows of a group against one head's piece of the audio.
void attend(const AudioAttention& audio, Isa isa, const CrossTask& task, int first_row, int rows,
            int head, int index) {
    const int first = index * PIECE;
    const int count = std::min(PIECE, AUDIO_CONTEXT - first);
    const std::size_t keys_size = std::size_t(audio.width) * PIECE;
    const std::size_t keys_at = (std::size_t(head) * PIECES + index) * keys_size;
    const std::size_t values_at = (std::size_t(head) * AUDIO_CONTEXT + first) * audio.padded_width;
    // Tasks run in memory order, so a thread's next piece is most often the one after.
    const bool last = head == audio.heads - 1 && index == PIECES - 1;
    const std::size_t next_at = last ? keys_at : keys_at + keys_size;
    if (audio.half_keys.empty()) {
        const float* keys = audio.keys.data();
        attend_with(
            isa, task, first_row, rows,
            Piece<float>{head, index, count, keys + keys_at, audio.values.data() + values_at,
                         last ? nullptr : keys + next_at, keys_size});
    } else {
        const Half* keys = audio.half_keys.data();
        attend_with(
            isa, task, first_row, rows,
            Piece<Half>{head, index, count, keys + keys_at, audio.half_values.data() + values_at,
                        last ? nullptr : keys + next_at, keys_size});
    }
}

// The pieces' partials of one row and head, merged.
void merge(const Partials& p, int row, int head, int width, float* out) {
    float peak = -std::numeric_limits<float>::infinity();
    for (int piece = 0; piece < PIECES; ++piece) {
        peak = std::max(peak, p.peaks[p.at(piece, row, head)]);
    }
    float total = 0;
    float factors[PIECES];
    for (int piece = 0; piece < PIECES; ++piece) {
        factors[piece] = std::exp(p.peaks[p.at(piece, row, head)] - peak);
        total += factors[piece] * p.sums[p.at(piece, row, head)];
    }
    std::fill(out, out + width, 0.0f);
    for (int piece = 0; piece < PIECES; ++piece) {
        const float* values = p.values + p.at(piece, row, head) * p.padded_width;
        for (int j = 0; j < width; ++j) {
            out[j] += factors[piece] * values[j];
        }
    }
    for (int j = 0; j < width; ++j) {
        out[j] /= total;
    }
}

struct SelfTask {
    const float* q;
    int q_stride;
    int count;
    int start;
    const std::vector<BeamCache>& keys;
    const std::vector<BeamCache>& values;
    int d;
    int heads;
};

template <class T>
const T* cache_data(const BeamCache& cache);

template <>
const float* cache_data<float>(const BeamCache& cache) {
    return cache.floats.data();
}

template <>
const Half* cache_data<Half>(const BeamCache& cache) {
    return cache.halves.data();
}

// One row and head against its beam's cache, for any head width.
template <class Loads, class T>
void attend_own(const SelfTask& task, int r, int h, float* out) {
    const int d = task.d;
    const int width = d / task.heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(width));
    const int beam = r / task.count;
    const int visible = task.start + r % task.count + 1;
    const float* query = task.q + std::size_t(r) * task.q_stride + h * width;
    const T* keys = cache_data<T>(task.keys[beam]) + h * width;
    const T* values = cache_data<T>(task.values[beam]) + h * width;
    float weights[TEXT_CONTEXT];
    float peak = -std::numeric_limits<float>::infinity();
    for (int t = 0; t < visible; ++t) {
        const T* k = keys + std::size_t(t) * d;
        float dot = 0;
        for (int j = 0; j < width; ++j) {
            dot += query[j] * Loads::one(k + j);
        }
        weights[t] = dot * scale;
        peak = std::max(peak, weights[t]);
    }
    const float inverse = 1.0f / exponentials(weights, visible, peak);
    float* o = out + std::size_t(r) * d + h * width;
    std::fill(o, o + width, 0.0f);
    for (int t = 0; t < visible; ++t) {
        const T* v = values + std::size_t(t) * d;
        const float weight = weights[t] * inverse;
        for (int j = 0; j < width; ++j) {
            o[j] += weight * Loads::one(v + j);
        }
    }
}

// Rows of the text caches ahead of their use: a head's part of a row is two to four
// lines, a whole row apart, which the processor does not fetch ahead by itself.
constexpr int SELF_AHEAD = 8;

template <class T>
[[gnu::always_inline]] inline void prefetch_row(const T* row) {
    const char* bytes = reinterpret_cast<const char*>(row);
    for (std::size_t at = 0; at < 64 * sizeof(T); at += 64) {
        __builtin_prefetch(bytes + at);
    }
}

// The same for heads of 64, every real model's: the query and the sums stay in
// registers, four vectors each.
template <class Loads, class T>
void attend_own_64(const SelfTask& task, int r, int h, float* out) {
    constexpr int VECTORS = 64 / LANES;
    const int d = task.d;
    const float scale = 0.125f;  // 1/√64
    const int beam = r / task.count;
    const int visible = task.start + r % task.count + 1;
    const float* query = task.q + std::size_t(r) * task.q_stride + h * 64;
    const T* keys = cache_data<T>(task.keys[beam]) + h * 64;
    const T* values = cache_data<T>(task.values[beam]) + h * 64;
    Floats q[VECTORS];
    for (int j = 0; j < VECTORS; ++j) {
        q[j] = load(query + j * LANES);
    }
    float weights[TEXT_CONTEXT];
    float peak = -std::numeric_limits<float>::infinity();
    for (int t = 0; t < visible; ++t) {
        const T* k = keys + std::size_t(t) * d;
        prefetch_row(k + SELF_AHEAD * d);
        prefetch_row(values + std::size_t(t) * d);
        Floats products = q[0] * Loads::get(k);
        for (int j = 1; j < VECTORS; ++j) {
            products += q[j] * Loads::get(k + j * LANES);
        }
        weights[t] = sum(products) * scale;
        peak = std::max(peak, weights[t]);
    }
    const float inverse = 1.0f / exponentials(weights, visible, peak);
    Floats sums[VECTORS] = {};
    for (int t = 0; t < visible; ++t) {
        const T* v = values + std::size_t(t) * d;
        const float weight = weights[t] * inverse;
        for (int j = 0; j < VECTORS; ++j) {
            sums[j] += weight * Loads::get(v + j * LANES);
        }
    }
    for (int j = 0; j < VECTORS; ++j) {
        store(out + std::size_t(r) * d + h * 64 + j * LANES, sums[j]);
    }
}

// Direct calls only: the entry points below flatten them into code for their own
// instruction set (a call through a pointer would leave them built for the plain one).
template <class Loads, class T>
void attend_own_any(const SelfTask& task, int r, int h, float* out) {
    if (task.d == 64 * task.heads) {
        attend_own_64<Loads, T>(task, r, h, out);
    } else {
        attend_own<Loads, T>(task, r, h, out);
    }
}

template <class HalfLoads>
void attend_own_with(const SelfTask& task, int r, int h, float* out) {
    if (task.keys[0].floats.empty()) {
        attend_own_any<HalfLoads, Half>(task, r, h, out);
    } else {
        attend_own_any<FloatLoads, float>(task, r, h, out);
    }
}

__attribute__((target("arch=x86-64-v4"), flatten)) void attend_own_avx512(const SelfTask& task,
                                                                          int r, int h,
                                                                          float* out) {
    attend_own_with<HalfLoadsAvx512>(task, r, h, out);
}

__attribute__((target("arch=x86-64-v3"), flatten)) void attend_own_avx2(const SelfTask& task, int r,
                                                                        int h, float* out) {
    attend_own_with<HalfLoadsF16c>(task, r, h, out);
}

__attribute__((flatten)) void attend_own_portable(const SelfTask& task, int r, int h, float* out) {
    attend_own_with<HalfLoadsPortable>(task, r, h, out);
}

}  // namespace

AudioAttention arrange_audio(const float* keys_values, int d, int heads, bool halves) {
    AudioAttention audio;
    audio.heads = heads;
    audio.width = d / heads;
    audio.padded_width = round_up(audio.width, LANES);
    const int width = audio.width;
    const int padded = audio.padded_width;
    // Keys past the audio's end are zero; their scores are never read.
    audio.keys.assign(std::size_t(d) * PIECES * PIECE, 0.0f);
    audio.values.assign(std::size_t(heads) * AUDIO_CONTEXT * padded, 0.0f);
#pragma omp parallel for schedule(static)
    for (int t = 0; t < AUDIO_CONTEXT; ++t) {
        const float* row = keys_values + std::size_t(t) * 2 * d;
        for (int h = 0; h < heads; ++h) {
            float* keys = audio.keys.data() +
                          ((std::size_t(h) * PIECES + t / PIECE) * width) * PIECE + t % PIECE;
            for (int i = 0; i < width; ++i) {
                keys[std::size_t(i) * PIECE] = row[h * width + i];
            }
            std::copy(row + d + h * width, row + d + (h + 1) * width,
                      audio.values.begin() + (std::size_t(h) * AUDIO_CONTEXT + t) * padded);
        }
    }
    if (halves) {
        audio.half_keys.resize(audio.keys.size());
        audio.half_values.resize(audio.values.size());
        narrow(audio.keys.data(), audio.keys.size(), audio.half_keys.data());
        narrow(audio.values.data(), audio.values.size(), audio.half_values.data());
        audio.keys = std::vector<float>();  // a move frees the floats; `= {}` would keep them
        audio.values = std::vector<float>();
    }
    return audio;
}

void cross_attention(const AudioAttention& audio, const float* q, int rows, float* out, Isa isa) {
    const int heads = audio.heads;
    const int width = audio.width;
    const int d = heads * width;
    // Scratch reused between calls; the loops below run on other threads, so they reach
    // it through plain pointers, never through the thread_local names.
    thread_local std::vector<float> peaks, sums, values;
    peaks.resize(std::size_t(PIECES) * rows * heads);
    sums.resize(peaks.size());
    values.resize(peaks.size() * audio.padded_width);
    const Partials partials{peaks.data(), sums.data(), values.data(),
                            rows,         heads,       audio.padded_width};
    const CrossTask task{q, d, width, 1.0f / std::sqrt(static_cast<float>(width)), partials};
    const int groups = (rows + GROUP - 1) / GROUP;
    const int tasks = groups * heads * PIECES;
    for_each_index(tasks, true, [&](int i) {
        const int group = i / (heads * PIECES);
        const int first_row = group * GROUP;
        attend(audio, isa, task, first_row, std::min(GROUP, rows - first_row), i / PIECES % heads,
               i % PIECES);
    });
    for_each_index(rows * heads, true, [&](int i) {
        const int row = i / heads;
        const int head = i % heads;
        merge(partials, row, head, width, out + std::size_t(row) * d + head * width);
    });
}

void self_attention(const float* q, int q_stride, int count, int start,
                    const std::vector<BeamCache>& keys, const std::vector<BeamCache>& values, int d,
                    int heads, float* out, Isa isa) {
    const int rows = static_cast<int>(keys.size()) * count;
    const SelfTask task{q, q_stride, count, start, keys, values, d, heads};
    const auto attend = isa == Isa::avx512 ? attend_own_avx512
                        : isa == Isa::avx2 ? attend_own_avx2
                                           : attend_own_portable;
    for_each_index(rows * heads, rows * heads * (start + count) * d > 500000,
                   [&](int i) { attend(task, i / heads, i % heads, out); });
}

void BeamCache::append(const float* row, int d, bool as_halves) {
    if (as_halves) {
        const std::size_t at = halves.size();
        halves.resize(at + d);
        narrow(row, d, halves.data() + at);
    } else {
        floats.insert(floats.end(), row, row + d);
    }
}

void BeamCache::reserve_as(const BeamCache& other) {
    floats.reserve(other.floats.capacity());
    halves.reserve(other.halves.capacity());
}

void BeamCache::assign(const BeamCache& other) {
    floats.assign(other.floats.begin(), other.floats.end());
    halves.assign(other.halves.begin(), other.halves.end());
}

}  // namespace tarvelo::speech
