#pragma once

#include <memory>
#include <stop_token>
#include <vector>

#include "speech/attention.h"
#include "speech/weights.h"

namespace tarvelo::speech {

// The encoder over one window: mel [n_mels][3000] in, audio features [1500][d] out.
// Throws Cancelled between its products once `cancel` is asked.
std::vector<float> encode(const Weights& weights, const float* mel, std::stop_token cancel = {});

// What the decoder keeps between steps: per layer the self-attention keys and values
// of every beam so far, and the cross-attention keys and values of the window's audio,
// made once and shared by the beams.
struct DecoderState {
    int beams = 0;
    int length = 0;  // tokens per beam so far
    // [layer][beam]; they grow with the text, as most windows stay short.
    std::vector<std::vector<BeamCache>> keys, values;
    // [layer]; shared, not copied, by the copies of a state.
    std::shared_ptr<const std::vector<AudioAttention>> audio;
};

class Decoder {
  public:
    explicit Decoder(const Weights& weights) : _w(weights) {}

    // A fresh state for one beam over the window's audio features.
    DecoderState start(const std::vector<float>& audio) const;

    // Appends `count` tokens to every beam (tokens[beam·count + i]) in one batch and
    // returns their hidden states after the final norm, [beams·count][d].
    std::vector<float> forward(DecoderState& state, const std::vector<int>& tokens,
                               int count) const;

    // The logits of hidden rows, [rows][vocabulary]: a product with the embedding table.
    std::vector<float> logits(const float* hidden, int rows) const;
    // The same into `out`, resized: a buffer kept from step to step is not filled with
    // zeros, nor its pages found afresh, each time.
    void logits(const float* hidden, int rows, std::vector<float>& out) const;

    // Beam b of the new state continues beam sources[b] of the old one.
    void reorder(DecoderState& state, const std::vector<int>& sources) const;

  private:
    void embed(const std::vector<int>& tokens, int count, int position, float* x) const;

    const Weights& _w;
};

}  // namespace tarvelo::speech
