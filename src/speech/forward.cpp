/*
 * Runs a speech transformer: `encode` turns one window of mel frames into audio features, and the
 * decoder turns tokens into hidden states and logits that attend to those features. `start` comes
 * first, as it derives the cross-attention keys and values; each `forward` then adds its tokens to
 * the caches and advances the length, `logits` scores the rows it is given, and `reorder`
 * rearranges the caches when beams are dropped or split. All progress lives in the DecoderState
 * that the caller passes in, while the Decoder holds only a reference to the weights, which must
 * outlive it.
 */
#include "speech/forward.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "speech/errors.h"
#include "speech/kernels.h"
#include "speech/log_mel.h"
#include "speech/parallel.h"

namespace tarvelo::speech {
namespace {

// A 3-wide convolution with padding 1 as one product: columns [t][in·3].
void convolve(const float* input, int channels, int frames, int stride,
              const std::vector<float>& weight, const std::vector<float>& bias, int out_channels,
              float* output /* [out_frames][out_channels] */) {
    const int out_frames = frames / stride;
    std::vector<float> columns(std::size_t(out_frames) * channels * 3);
#pragma omp parallel for schedule(static)
    for (int t = 0; t < out_frames; ++t) {
        float* column = columns.data() + std::size_t(t) * channels * 3;
        for (int c = 0; c < channels; ++c) {
            for (int k = 0; k < 3; ++k) {
                // The padding lies outside the input and reads as zero. With stride 1, t = 0 reads
                // frames -1, 0, 1; with stride 2 and 3000 frames, the last t = 1499 reads 2997,
                // 2998, 2999.
                const int source = t * stride + k - 1;
                column[c * 3 + k] =
                    source < 0 || source >= frames ? 0.0f : input[std::size_t(c) * frames + source];
            }
        }
    }
    // The weight is read as [out_channels][channels·3], so the three taps of a channel must lie
    // side by side in a column, in the order the loop above wrote them.
    matmul(out_frames, out_channels, channels * 3, columns.data(), channels * 3, weight.data(),
           channels * 3, true, output, out_channels);
    for (int t = 0; t < out_frames; ++t) {
        for (int c = 0; c < out_channels; ++c) {
            output[std::size_t(t) * out_channels + c] += bias[c];
        }
    }
}

// Rows [t][d] to [d][t], as the next convolution reads its input.
std::vector<float> transpose(const std::vector<float>& x, int rows, int cols) {
    std::vector<float> out(x.size());
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            out[std::size_t(c) * rows + r] = x[std::size_t(r) * cols + c];
        }
    }
    return out;
}

// Full self-attention of the encoder, head by head: softmax(QKᵀ/√w)·V.
void encoder_attention(const std::vector<float>& qkv, int frames, int d, int heads,
                       const std::stop_token& cancel, float* output /* [frames][d] */) {
    // `heads` must divide d: the heads write heads·w columns of the output, and a remainder would
    // leave the last ones unset.
    const int w = d / heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(w));
    std::vector<float> scores(std::size_t(frames) * frames);
    for (int h = 0; h < heads; ++h) {
        throw_if_cancelled(cancel);
        // A row of qkv holds d queries, then d keys, then d values. Each head reads its w columns
        // in place, by offsetting the pointer by h·w and stepping 3·d from row to row, so nothing
        // is copied out.
        const float* q = qkv.data() + h * w;
        const float* k = qkv.data() + d + h * w;
        const float* v = qkv.data() + 2 * d + h * w;
        // The one frames × frames buffer serves the heads in turn, as beta = 0 overwrites the
        // scores of the head before.
        matmul(frames, frames, w, q, 3 * d, k, 3 * d, true, scores.data(), frames);
        const std::size_t total = scores.size();
#pragma omp parallel for schedule(static)
        for (std::size_t i = 0; i < total; ++i) {
            scores[i] *= scale;
        }
        softmax_rows(scores.data(), frames, frames, frames);
        // Each head fills its own w columns of the output, at h·w with row stride d, so the heads
        // together give the concatenated result without a separate merge.
        matmul(frames, w, frames, scores.data(), frames, v, 3 * d, false, output + h * w, d);
    }
}

}  // namespace

std::vector<float> encode(const Weights& w, const float* mel, std::stop_token cancel) {
    // Each product of a window takes a good part of a second on a busy machine (seconds
    // with a large model): a cancel is honoured between them.
    throw_if_cancelled(cancel);
    const int d = w.width;
    std::vector<float> first(std::size_t(WINDOW_FRAMES) * d);
    convolve(mel, w.n_mels, WINDOW_FRAMES, 1, w.conv1_weight, w.conv1_bias, d, first.data());
    gelu(first.data(), first.size());
    // The first convolution leaves rows [t][d], while `convolve` reads its input channel by
    // channel, [d][t].
    const auto channels_first = transpose(first, WINDOW_FRAMES, d);
    std::vector<float> x(std::size_t(AUDIO_CONTEXT) * d);
    throw_if_cancelled(cancel);
    // Stride 2 halves the 3000 frames to the 1500 rows that the position table and the encoder
    // layers expect.
    convolve(channels_first.data(), d, WINDOW_FRAMES, 2, w.conv2_weight, w.conv2_bias, d, x.data());
    gelu(x.data(), x.size());
    add_into(x.data(), w.encoder_positions.data(), x.size());
    const int T = AUDIO_CONTEXT;
    // Scratch sized once for the whole stack; each layer overwrites what the previous one left.
    std::vector<float> normed(x.size()), qkv(std::size_t(T) * 3 * d), attended(x.size()),
        projected(x.size()), hidden(std::size_t(T) * 4 * d);
    for (const auto& layer : w.encoder) {
        throw_if_cancelled(cancel);
        // The norm goes to a separate buffer because x itself must stay unnormalised: the output
        // of the attention, and later of the feed-forward part, is added back onto it.
        layer_norm(layer.attention_norm, x.data(), T, d, normed.data());
        linear(layer.qkv, normed.data(), T, qkv.data());
        encoder_attention(qkv, T, d, w.heads, cancel, attended.data());
        throw_if_cancelled(cancel);
        linear(layer.attention_out, attended.data(), T, projected.data());
        add_into(x.data(), projected.data(), x.size());
        layer_norm(layer.ffn_norm, x.data(), T, d, normed.data());
        throw_if_cancelled(cancel);
        linear(layer.fc1, normed.data(), T, hidden.data());
        gelu(hidden.data(), hidden.size());
        throw_if_cancelled(cancel);
        linear(layer.fc2, hidden.data(), T, projected.data());
        add_into(x.data(), projected.data(), x.size());
    }
    // Working in place is fine here, as a row's mean and variance are complete before its first
    // value is written.
    layer_norm(w.encoder_norm, x.data(), T, d, x.data());
    return x;
}

DecoderState Decoder::start(const std::vector<float>& audio) const {
    const int d = _w.width;
    DecoderState state;
    state.beams = 1;
    auto arranged = std::make_shared<std::vector<AudioAttention>>();
    std::vector<float> kv(std::size_t(AUDIO_CONTEXT) * 2 * d);
    for (const auto& layer : _w.decoder) {
        linear(layer.cross_kv, audio.data(), AUDIO_CONTEXT, kv.data());
        // Under int8 compute, half floats: their rounding (2⁻¹² of a value) stays far
        // below that of the int8 activations around them.
        arranged->push_back(arrange_audio(kv.data(), d, _w.heads, _w.compute == Compute::int8));
        // One empty cache for the single starting beam. `forward` indexes these lists by beam, so
        // their length must stay equal to `state.beams`.
        state.keys.emplace_back(1);
        state.values.emplace_back(1);
    }
    state.audio = std::move(arranged);
    return state;
}

// Writes one row per token: its embedding plus the embedding of its position. Tokens lie beam
// after beam, so r % count is a token's place within its beam: with count = 3 and position = 10, r
// = 4 is the second token of beam 1, at position 11.
void Decoder::embed(const std::vector<int>& tokens, int count, int position, float* x) const {
    const int d = _w.width;
    const Linear& table = _w.embedding;
    for (std::size_t r = 0; r < tokens.size(); ++r) {
        const int token = tokens[r];
        // The token indexes the table directly, so it is checked first. `forward` calls this
        // before it touches a cache, so the throw leaves the state as it was.
        if (token < 0 || token >= _w.vocabulary) {
            throw ModelError("A token outside the vocabulary reached the decoder.");
        }
        const float* positions =
            _w.decoder_positions.data() + std::size_t(position + r % count) * d;
        float* out = x + r * d;
        for (int i = 0; i < d; ++i) {
            const std::size_t at = std::size_t(token) * d + i;
            // An int8 table has one scale per token, since a token is one output row of this
            // layer. The stored byte is divided by it: 127 at scale 254 gives 0.5.
            const float value = table.quantized.empty()
                                    ? table.weight[at]
                                    : static_cast<float>(table.quantized[at]) / table.scale[token];
            out[i] = value + positions[i];
        }
    }
}

// `tokens` must hold exactly beams·count entries: `embed` writes one row for each, into buffers
// sized from that product. The rows go through all layers together, and the caches supply the
// earlier tokens, so those are not computed again.
std::vector<float> Decoder::forward(DecoderState& state, const std::vector<int>& tokens,
                                    int count) const {
    const int d = _w.width;
    const int heads = _w.heads;
    const int beams = state.beams;
    const int rows = beams * count;
    const int start = state.length;
    // Checked before any cache grows. Filling the context exactly is allowed; one token more
    // throws.
    if (start + count > TEXT_CONTEXT) {
        throw ModelError("The decoder ran past its text context.");
    }
    std::vector<float> x(std::size_t(rows) * d), normed(x.size()), qkv(std::size_t(rows) * 3 * d),
        attended(x.size()), projected(x.size()), hidden(std::size_t(rows) * 4 * d);
    embed(tokens, count, start, x.data());
    const auto add = [&] { add_into(x.data(), projected.data(), x.size()); };
    // Under int8 compute the caches keep halves, as the audio's keys and values.
    const bool halves = _w.compute == Compute::int8;
    for (std::size_t l = 0; l < _w.decoder.size(); ++l) {
        const auto& layer = _w.decoder[l];
        auto& keys = state.keys[l];
        auto& values = state.values[l];
        // Causal self-attention over the cache, which the new rows join first.
        layer_norm(layer.self_norm, x.data(), rows, d, normed.data());
        linear(layer.self_qkv, normed.data(), rows, qkv.data());
        // Row b·count + i belongs to beam b. Its keys start d values into the row and its values
        // 2·d, and they must be appended in token order, as the caches are read by position.
        for (int b = 0; b < beams; ++b) {
            for (int i = 0; i < count; ++i) {
                const float* row = qkv.data() + std::size_t(b * count + i) * 3 * d;
                keys[b].append(row + d, d, halves);
                values[b].append(row + 2 * d, d, halves);
            }
        }
        // `start` is the length before this call, while the caches already hold start + count
        // tokens per beam.
        self_attention(qkv.data(), 3 * d, count, start, keys, values, d, heads, attended.data());
        linear(layer.self_out, attended.data(), rows, projected.data());
        add();
        // Cross-attention over the window's audio.
        layer_norm(layer.cross_norm, x.data(), rows, d, normed.data());
        linear(layer.cross_q, normed.data(), rows, qkv.data());  // [rows][d] in qkv
        cross_attention((*state.audio)[l], qkv.data(), rows, attended.data());
        linear(layer.cross_out, attended.data(), rows, projected.data());
        add();
        layer_norm(layer.ffn_norm, x.data(), rows, d, normed.data());
        linear(layer.fc1, normed.data(), rows, hidden.data());
        gelu(hidden.data(), hidden.size());
        linear(layer.fc2, hidden.data(), rows, projected.data());
        add();
    }
    // Advanced only after the last layer, since `start` has to mean the same in each of them.
    state.length += count;
    layer_norm(_w.decoder_norm, x.data(), rows, d, x.data());
    return x;
}

std::vector<float> Decoder::logits(const float* hidden, int rows) const {
    std::vector<float> out;
    logits(hidden, rows, out);
    return out;
}

void Decoder::logits(const float* hidden, int rows, std::vector<float>& out) const {
    out.resize(std::size_t(rows) * _w.vocabulary);
    // The embedding table serves as the output layer too, with one output per token, so its
    // quantization scales apply here as they do in `embed`.
    linear(_w.embedding, hidden, rows, out.data());
}

void Decoder::reorder(DecoderState& state, const std::vector<int>& sources) const {
    const int beams = static_cast<int>(sources.size());
    // The whole list is checked before anything is moved, so a bad index leaves the state intact.
    for (const int source : sources) {
        if (source < 0 || source >= state.beams) {
            throw std::out_of_range("A beam continues one that does not exist.");
        }
    }
    // A beam that continues itself keeps its cache; the first other beam to continue a
    // source takes that source's cache over if nobody keeps it; only the rest copy, into
    // the memory of caches nobody continues (fresh pages cost more than the copy).
    std::vector<int> taken(state.beams, -1);  // the new beam that holds a source's cache
    // Traced with three beams and sources {0, 0, 1}: beam 0 keeps its cache, beam 2 takes over
    // that of beam 1, and beam 1 gets a copy of beam 0's, written into the memory of old beam 2,
    // which nobody continues.
    for (int b = 0; b < beams && b < state.beams; ++b) {
        if (sources[b] == b) {
            taken[b] = b;
        }
    }
    // Every list is gathered first; the copies into them then share the threads.
    std::vector<std::vector<BeamCache>>* const kinds[] = {&state.keys, &state.values};
    const std::size_t layers = state.keys.size();
    std::vector<std::vector<BeamCache>> lists(2 * layers);  // sized once: pointers stay valid
    struct Copy {
        BeamCache* to;
        const BeamCache* from;
    };
    std::vector<Copy> copies;
    // The first `layers` lists are the keys and the rest the values, so list / layers picks the
    // kind and list % layers the layer.
    for (std::size_t list = 0; list < lists.size(); ++list) {
        auto& old = (*kinds[list / layers])[list % layers];
        auto& gathered = lists[list];
        gathered.resize(beams);
        // Each list starts from the same `taken` and adds its own takeovers, so keys and values of
        // every layer are shared out alike.
        std::vector<int> holder = taken;
        for (int b = 0; b < beams; ++b) {
            const int source = sources[b];
            if (holder[source] == b) {
                gathered[b] = std::move(old[source]);
            } else if (holder[source] < 0) {
                holder[source] = b;
                gathered[b] = std::move(old[source]);
            }
        }
        std::vector<BeamCache*> spare;
        for (int source = 0; source < state.beams; ++source) {
            if (holder[source] < 0) {
                spare.push_back(&old[source]);
            }
        }
        for (int b = 0; b < beams; ++b) {
            // By now each source in use has a holder, so the index is never -1. The beam that
            // holds the cache itself needs no copy.
            const BeamCache& from = gathered[holder[sources[b]]];
            if (&from == &gathered[b]) {
                continue;
            }
            if (!spare.empty()) {
                gathered[b] = std::move(*spare.back());
                spare.pop_back();
            }
            gathered[b].reserve_as(from);  // as much room to grow as the source
            // A cache copied from belongs to a holder and is never a copy's target, so the copies
            // can run in any order or at once.
            copies.push_back({&gathered[b], &from});
        }
    }
    // Room is reserved above, so no copy allocates on the threads.
    for_each_index(static_cast<int>(copies.size()), copies.size() > 1,
                   [&](int i) { copies[i].to->assign(*copies[i].from); });
    // Replacing the old lists also frees the caches that no beam took over or reused.
    for (std::size_t list = 0; list < lists.size(); ++list) {
        (*kinds[list / layers])[list % layers] = std::move(lists[list]);
    }
    state.beams = beams;
}

}  // namespace tarvelo::speech
