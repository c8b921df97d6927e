/*
 * Builds the in-memory weights from an opened model file. The width comes from the first
 * convolution's shape, and the later shape checks are made against it. A converter then looks each
 * tensor up by name, checks its shape, brings it into the form the chosen compute needs and
 * releases it in the file. Linear layers get their compensation while their int8 weights are still
 * row-major; packing for the audio layers comes after that, since it empties both.
 */
#include "speech/weights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "speech/errors.h"
#include "speech/model_file.h"
#include "speech/packed_product.h"
#include "speech/quantize.h"

namespace tarvelo::speech {
namespace {

constexpr std::size_t AUDIO_CONTEXT = 1500;
constexpr std::size_t TEXT_CONTEXT = 448;

[[noreturn]] void shape_error(const std::string& name) {
    throw ModelError("The speech model file is damaged: " + name + " has the wrong shape.");
}

class Converter {
  public:
    Converter(const ModelFile& file, Compute compute) : _file(file), _compute(compute) {}

    // The shape is compared before any value is read, so a mismatch throws without converting the
    // tensor.
    std::vector<float> tensor(const std::string& name, std::vector<std::size_t> shape) const {
        const Variable& variable = _file.get(name);
        if (variable.shape != shape) {
            shape_error(name);
        }
        auto values = _file.floats(variable);
        _file.release(variable);
        return values;
    }

    Norm norm(const std::string& prefix, std::size_t width) const {
        return {tensor(prefix + "/gamma", {width}), tensor(prefix + "/beta", {width})};
    }

    // One of three ways fills the layer: f32 values, int8 copied as stored, or int8 quantized
    // here. `weight` and `quantized` are never both filled.
    Linear linear(const std::string& prefix, int out, int in, bool bias = true) const {
        Linear layer;
        layer.out = out;
        layer.in = in;
        const std::string name = prefix + "/weight";
        const Variable& variable = _file.get(name);
        if (variable.shape != std::vector<std::size_t>{std::size_t(out), std::size_t(in)}) {
            shape_error(name);
        }
        // Compute is tested before the stored type, so f32 compute takes this path even when the
        // file holds int8.
        if (_compute == Compute::f32) {
            layer.weight = _file.floats(variable);
        } else if (variable.dtype == DType::i8) {
            // An int8 element is one byte, so the element count serves as the byte count too. The
            // scales belonging to these bytes are stored beside them under the same name plus
            // "_scale", one per output row.
            layer.quantized.resize(variable.count());
            std::memcpy(layer.quantized.data(), variable.data.data(), variable.count());
            layer.scale = tensor(name + "_scale", {std::size_t(out)});
        } else {
            quantize_by_blocks(variable, layer);
        }
        // Under f32 compute `quantized` is empty and there is nothing to compensate.
        if (!layer.quantized.empty()) {
            set_compensation(layer);
        }
        if (bias) {
            layer.bias = tensor(prefix + "/bias", {std::size_t(out)});
        }
        // Released last, because the branches above read the variable's data in place.
        _file.release(variable);
        return layer;
    }

    // A convolution kernel [out, in, 3]; under int8 compute rounded through int8.
    std::vector<float> kernel(const std::string& name, int out, int in) const {
        auto values = tensor(name, {std::size_t(out), std::size_t(in), 3});
        // A kernel stored as int8 has already been rounded, so only other types go through the
        // round trip.
        if (_compute == Compute::int8 && _file.get(name).dtype != DType::i8) {
            std::vector<std::int8_t> quantized;
            std::vector<float> scales;
            quantize_rows(values, out, quantized, scales);
            const std::size_t row = values.size() / out;
            for (std::size_t i = 0; i < values.size(); ++i) {
                // i / row is the output channel whose scale applies. With 80 inputs a row has 240
                // values, so value 500 belongs to channel 2. Dividing undoes q = w · scale.
                values[i] = static_cast<float>(quantized[i]) / scales[i / row];
            }
        }
        return values;
    }

  private:
    // A few hundred rows at a time, so no f32 copy of a whole table (the embedding is
    // the largest) ever sits beside its int8 copy.
    void quantize_by_blocks(const Variable& variable, Linear& layer) const {
        constexpr std::size_t BLOCK = 256;
        const std::size_t rows = layer.out;
        const std::size_t in = layer.in;
        layer.quantized.resize(rows * in);
        layer.scale.resize(rows);
        std::vector<std::int8_t> quantized;
        std::vector<float> scales;
        for (std::size_t first = 0; first < rows; first += BLOCK) {
            // The last block may be shorter: 600 rows go as 256, 256 and 88.
            const std::size_t count = std::min(BLOCK, rows - first);
            const Variable part = row_slice(variable, first, count);
            quantize_rows(_file.floats(part), static_cast<int>(count), quantized, scales);
            // The whole buffer is copied, so this relies on quantize_rows sizing it to the current
            // block; a longer leftover from the block before would run past the end.
            std::copy(quantized.begin(), quantized.end(), layer.quantized.begin() + first * in);
            std::copy(scales.begin(), scales.end(), layer.scale.begin() + first);
            _file.release(part);
        }
    }

    // Held by reference, so the file must outlive the converter.
    const ModelFile& _file;
    Compute _compute;
};

// Layers applied to the audio alone always see its 1500 rows at once: under int8 they
// keep their weights packed for that product only.
void pack_audio_layers(Compute compute, std::initializer_list<Linear*> layers) {
    if (compute == Compute::int8) {
        for (Linear* layer : layers) {
            pack_for_many_rows(*layer, static_cast<int>(AUDIO_CONTEXT));
        }
    }
}

// Probes for the numbers 0, 1, 2 and so on and stops at the first one absent: layers 0, 1 and 3
// count as 2. No layer at all gives 0, which load_weights rejects at its end.
int count_layers(const ModelFile& file, const std::string& prefix) {
    int layers = 0;
    while (file.find(prefix + std::to_string(layers) + "/ffn/linear_0/weight") != nullptr) {
        ++layers;
    }
    return layers;
}

}  // namespace

Weights load_weights(const ModelFile& file, int n_mels, Compute compute) {
    const Converter convert(file, compute);
    Weights w;
    w.compute = compute;
    const Variable& conv1 = file.get("encoder/conv1/weight");
    // The number of dimensions is tested first, which keeps the indexing after it in range.
    if (conv1.shape.size() != 3 || conv1.shape[2] != 3 || conv1.shape[0] == 0) {
        shape_error(conv1.name);
    }
    w.width = static_cast<int>(conv1.shape[0]);
    w.n_mels = static_cast<int>(conv1.shape[1]);
    if (w.n_mels != n_mels) {
        throw ModelError("The speech model expects " + std::to_string(w.n_mels) +
                         " mel bands but its settings say " + std::to_string(n_mels) + ".");
    }
    // Without a stored count, each head is 64 wide: width 512 gives 8 heads. A width under 64
    // gives 0, which the next check refuses.
    const auto heads = file.integer("encoder/num_heads").value_or(w.width / 64);
    // The sign test must stay ahead of the remainder, which would otherwise divide by zero. The
    // cap on the width also keeps 4 · d within 32768.
    if (heads <= 0 || w.width % heads != 0 || w.width > 8192) {
        throw ModelError("The speech model file is damaged: its head count does not fit.");
    }
    w.heads = static_cast<int>(heads);
    const int d = w.width;
    // The same number as `d`, unsigned for the shape lists, whose braces allow no narrowing from
    // int.
    const std::size_t D = d;
    w.conv1_weight = convert.kernel("encoder/conv1/weight", d, w.n_mels);
    w.conv1_bias = convert.tensor("encoder/conv1/bias", {D});
    w.conv2_weight = convert.kernel("encoder/conv2/weight", d, d);
    w.conv2_bias = convert.tensor("encoder/conv2/bias", {D});
    w.encoder_positions =
        convert.tensor("encoder/position_encodings/encodings", {AUDIO_CONTEXT, D});
    const int encoder_layers = count_layers(file, "encoder/layer_");
    for (int i = 0; i < encoder_layers; ++i) {
        const std::string p = "encoder/layer_" + std::to_string(i);
        w.encoder.push_back({
            .attention_norm = convert.norm(p + "/self_attention/layer_norm", D),
            .qkv = convert.linear(p + "/self_attention/linear_0", 3 * d, d),
            .attention_out = convert.linear(p + "/self_attention/linear_1", d, d),
            .ffn_norm = convert.norm(p + "/ffn/layer_norm", D),
            .fc1 = convert.linear(p + "/ffn/linear_0", 4 * d, d),
            .fc2 = convert.linear(p + "/ffn/linear_1", d, 4 * d),
        });
        auto& layer = w.encoder.back();
        // Packed only once the layer sits in the vector: the pointers refer to that element and
        // are done with before the next push_back can move it.
        pack_audio_layers(compute, {&layer.qkv, &layer.attention_out, &layer.fc1, &layer.fc2});
    }
    w.encoder_norm = convert.norm("encoder/layer_norm", D);
    const Variable& embedding = file.get("decoder/embeddings/weight");
    if (embedding.shape.size() != 2 || embedding.shape[1] != D || embedding.shape[0] == 0) {
        shape_error(embedding.name);
    }
    w.vocabulary = static_cast<int>(embedding.shape[0]);
    // The vocabulary size is taken from the table itself, so only its width can disagree. No bias
    // is asked for.
    w.embedding = convert.linear("decoder/embeddings", w.vocabulary, d, false);
    w.decoder_positions = convert.tensor("decoder/position_encodings/encodings", {TEXT_CONTEXT, D});
    const int decoder_layers = count_layers(file, "decoder/layer_");
    for (int i = 0; i < decoder_layers; ++i) {
        const std::string p = "decoder/layer_" + std::to_string(i);
        w.decoder.push_back({
            .self_norm = convert.norm(p + "/self_attention/layer_norm", D),
            .self_qkv = convert.linear(p + "/self_attention/linear_0", 3 * d, d),
            .self_out = convert.linear(p + "/self_attention/linear_1", d, d),
            .cross_norm = convert.norm(p + "/attention/layer_norm", D),
            .cross_q = convert.linear(p + "/attention/linear_0", d, d),
            .cross_kv = convert.linear(p + "/attention/linear_1", 2 * d, d),
            .cross_out = convert.linear(p + "/attention/linear_2", d, d),
            .ffn_norm = convert.norm(p + "/ffn/layer_norm", D),
            .fc1 = convert.linear(p + "/ffn/linear_0", 4 * d, d),
            .fc2 = convert.linear(p + "/ffn/linear_1", d, 4 * d),
        });
        // Of the decoder's layers only this one is applied to the audio; the others keep their
        // row-major weights and compensation.
        pack_audio_layers(compute, {&w.decoder.back().cross_kv});
    }
    w.decoder_norm = convert.norm("decoder/layer_norm", D);
    if (w.encoder.empty() || w.decoder.empty()) {
        throw ModelError("The speech model file is damaged: it has no layers.");
    }
    return w;
}

// The kernel takes activations as unsigned bytes, shifted up by 128, which adds 128 · Σ q to each
// row's product; this term takes it off again. For q = {3, -1, 5} the sum is 7 and the term -896.
// Activations {1, 2, -4} give -19; shifted to {129, 130, 124} they give 877, and 877 - 896 is -19.
void set_compensation(Linear& layer) {
    layer.compensation.assign(layer.out, 0);
    for (int row = 0; row < layer.out; ++row) {
        std::int32_t sum = 0;
        for (int col = 0; col < layer.in; ++col) {
            sum += layer.quantized[std::size_t(row) * layer.in + col];
        }
        // Fits 32 bits for the layers loaded above: at most 32768 inputs of magnitude 128 reach
        // 2^29.
        layer.compensation[row] = -128 * sum;
    }
}

}  // namespace tarvelo::speech
