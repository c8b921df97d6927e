#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvelo::speech {

class ModelFile;
struct PackedWeights;  // packed_product.h

// int8: linear weights and the embedding table as int8 per output row, activations
// quantized on the fly; f32: everything in f32 (for diagnosis and comparison).
enum class Compute { int8, f32 };

// y = x·Wᵀ + b with W [out, in].
struct Linear {
    int out = 0;
    int in = 0;
    std::vector<float> weight;           // f32 compute
    std::vector<std::int8_t> quantized;  // int8 compute, row-major; empty once packed
    std::vector<float> scale;            // per output row: q = w · scale
    std::vector<float> bias;             // empty when the layer has none
    // −128 · Σ q of each row, for the beams' u8×s8 kernel; empty once packed.
    std::vector<std::int32_t> compensation;
    // int8 layers only ever applied to many rows (the audio) hold their weights here,
    // in place of `quantized`.
    std::shared_ptr<const PackedWeights> packed;
};

struct Norm {
    std::vector<float> gamma;
    std::vector<float> beta;
};

struct EncoderLayer {
    Norm attention_norm;
    Linear qkv;  // fused [3d, d]
    Linear attention_out;
    Norm ffn_norm;
    Linear fc1;
    Linear fc2;
};

struct DecoderLayer {
    Norm self_norm;
    Linear self_qkv;
    Linear self_out;
    Norm cross_norm;
    Linear cross_q;
    Linear cross_kv;  // fused [2d, d], applied to the audio
    Linear cross_out;
    Norm ffn_norm;
    Linear fc1;
    Linear fc2;
};

struct Weights {
    Compute compute = Compute::int8;
    int n_mels = 80;
    int width = 0;  // d
    int heads = 0;
    int vocabulary = 0;
    // Convolutions as [out, in·3] matrices for an im2col product; int8 compute keeps
    // them f32 but rounded through int8, as a backend without int8 convolution does.
    std::vector<float> conv1_weight, conv1_bias;
    std::vector<float> conv2_weight, conv2_bias;
    std::vector<float> encoder_positions;  // [1500, d]
    std::vector<EncoderLayer> encoder;
    Norm encoder_norm;
    Linear embedding;                      // [vocabulary, d], also the output projection
    std::vector<float> decoder_positions;  // [448, d]
    std::vector<DecoderLayer> decoder;
    Norm decoder_norm;

    int head_width() const { return width / heads; }
};

// Converts the file tensor by tensor. `n_mels` is what the preprocessor settings say;
// the shapes must agree with it and with each other. Throws ModelError.
Weights load_weights(const ModelFile& file, int n_mels, Compute compute);

// Fills `compensation` from the layer's row-major int8 weights.
void set_compensation(Linear& layer);

}  // namespace tarvelo::speech
