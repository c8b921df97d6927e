/*
 * Loads toy models written in many variants of the model format and checks what comes out:
 * dimensions, tokenizer, aliases, quantized weights and refusal messages. Each case writes a model
 * into its own temporary folder with make_toy_model, whose options pick the variant or the damage,
 * then reads it through load_model_folder or directly through ModelFile. Two tests go deeper,
 * comparing weights quantized at load with stored ones and decoding single half floats.
 */
#include "speech/model_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speech/errors.h"
#include "speech/half.h"
#include "speech/kernels.h"
#include "speech/model_loader.h"
#include "testkit/temp_dir.h"
#include "toy_model.h"

namespace tarvelo::speech {
namespace {

using ::testing::HasSubstr;
using testing::make_toy_model;

// Returns the message of the ModelError, or an empty text when the model loads, which then fails
// the caller's substring match. An exception of another type is not caught and fails the test by
// itself.
std::string load_error(const std::vector<std::string>& options) {
    testkit::TempDir dir;
    make_toy_model(dir.path(), options);
    try {
        load_model_folder(dir.path(), Compute::int8);
    } catch (const ModelError& error) {
        return error.what();
    }
    return "";
}

TEST(ModelFile, EveryVariantOfTheFormatLoads) {
    struct Case {
        std::vector<std::string> options;
        int mels;
    };
    for (const auto& row :
         {Case{{"--dtype", "f16"}, 80}, Case{{"--dtype", "f32"}, 80}, Case{{"--dtype", "int8"}, 80},
          Case{{"--no-scalars"}, 80}, Case{{"--vocabulary", "json", "--nocaptions", "--iw"}, 80},
          Case{{"--mels", "128", "--layers", "1", "1"}, 128}}) {
        SCOPED_TRACE(::testing::PrintToString(row.options));
        testkit::TempDir dir;
        make_toy_model(dir.path(), row.options);
        // Each stored type is loaded for both compute types, so conversion is covered in both
        // directions, such as int8 rows widened to f32.
        for (const auto compute : {Compute::int8, Compute::f32}) {
            const auto model = load_model_folder(dir.path(), compute);
            EXPECT_EQ(model.weights.width, 16);
            EXPECT_EQ(model.weights.heads, 2);
            EXPECT_EQ(model.weights.n_mels, row.mels);
            EXPECT_EQ(model.weights.vocabulary, model.tokenizer.size());
            EXPECT_EQ(model.tokenizer.language_code(*model.tokenizer.language_token("he")), "he");
            // The special ids are checked by their distance from one another, so the test does not
            // depend on the size of the toy vocabulary.
            const auto& special = model.tokenizer.special();
            EXPECT_EQ(special.sot, special.eot + 1);
            EXPECT_EQ(special.nospeech, special.transcribe + 3);
            EXPECT_EQ(model.suppress_begin, (std::vector<int>{220, special.eot}));
            EXPECT_EQ(model.language_ids.size(), 99u);
        }
    }
}

TEST(ModelFile, TheProjectionIsAnAliasOfTheEmbedding) {
    testkit::TempDir dir;
    make_toy_model(dir.path(), {"--dtype", "int8"});
    const ModelFile file(dir / "model.bin");
    // Addresses are compared, not contents: both names must lead to one stored tensor, and an
    // equal copy would fail.
    EXPECT_EQ(&file.get("decoder/projection/weight"), &file.get("decoder/embeddings/weight"));
    EXPECT_EQ(&file.get("decoder/projection/weight_scale"),
              &file.get("decoder/embeddings/weight_scale"));
    EXPECT_EQ(file.integer("decoder/num_heads"), 2);
    EXPECT_EQ(file.integer("decoder/alignment_layer"), -1);
    // A missing name is an ordinary answer for integer(), which returns nullopt, but an error for
    // get(), which throws.
    EXPECT_EQ(file.integer("decoder/missing"), std::nullopt);
    EXPECT_THROW(file.get("decoder/missing"), ModelError);
}

// Quantizing an f32 file at load must give the very int8 rows a stored int8 file has.
// The layers applied to the audio keep theirs packed only: their products show it.
TEST(ModelFile, QuantizingAtLoadMatchesStoredInt8Rows) {
    testkit::TempDir f32_dir, int8_dir;
    make_toy_model(f32_dir.path(), {"--dtype", "f32"});
    make_toy_model(int8_dir.path(), {"--dtype", "int8"});
    const auto from_f32 = load_model_folder(f32_dir.path(), Compute::int8);
    const auto stored = load_model_folder(int8_dir.path(), Compute::int8);
    const auto same = [](const Linear& a, const Linear& b) {
        EXPECT_EQ(a.quantized, b.quantized);
        EXPECT_EQ(a.scale, b.scale);
    };
    // Packing frees the row-major rows, so comparing those alone could pass on two empty vectors.
    // Running the same input through both layers compares the packed weights by their effect.
    const auto same_products = [&](const Linear& a, const Linear& b) {
        same(a, b);
        ASSERT_TRUE(a.packed && b.packed);
        const int rows = 40;
        std::vector<float> x(std::size_t(rows) * a.in);
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Cycles through seven values from -3.2 to 2.8, so the input has both signs and no
            // zero that would hide a differing weight.
            x[i] = static_cast<float>(i % 7) - 3.2f;
        }
        std::vector<float> from_a(std::size_t(rows) * a.out), from_b(from_a.size());
        linear(a, x.data(), rows, from_a.data());
        linear(b, x.data(), rows, from_b.data());
        // Exact equality is meant: equal integer weights and scales applied to the same input must
        // give the same floats.
        EXPECT_EQ(from_a, from_b);
    };
    same(from_f32.weights.embedding, stored.weights.embedding);
    same(from_f32.weights.decoder[0].fc1, stored.weights.decoder[0].fc1);
    same_products(from_f32.weights.encoder[1].fc2, stored.weights.encoder[1].fc2);
    same_products(from_f32.weights.decoder[0].cross_kv, stored.weights.decoder[0].cross_kv);
    EXPECT_EQ(from_f32.weights.conv1_weight, stored.weights.conv1_weight);
    // Guards the embedding comparison above, which would also hold if neither model had quantized
    // rows.
    EXPECT_FALSE(from_f32.weights.embedding.quantized.empty());
}

TEST(ModelFile, DamagedOrNewerFilesAreRefusedWithAReason) {
    struct Case {
        const char* corruption;
        const char* text;
    };
    for (const auto& row :
         {Case{"truncated", "damaged: it ends too early"},
          Case{"num_bytes", "encoder/conv1/bias does not hold as many bytes as its shape needs"},
          Case{"version7", "format version 7, which this program cannot read"},
          Case{"revision4", "Whisper revision 4, which this program cannot read"}}) {
        SCOPED_TRACE(row.corruption);
        EXPECT_THAT(load_error({"--corrupt", row.corruption}), HasSubstr(row.text));
    }
}

TEST(ModelFile, HalfFloatsConvertExactly) {
    struct Case {
        std::uint16_t half;
        float value;
    };
    // The cases cover one, a negative, the smallest subnormal, the largest finite value, zero and
    // a rounded fraction. For 0x3555 the exponent field is 13 and the fraction 341, giving 2^-2 ·
    // (1 + 341/1024) = 0.33325195.
    for (const auto& row :
         {Case{0x3C00, 1.0f}, Case{0xC000, -2.0f}, Case{0x0001, 5.9604645e-8f},
          Case{0x7BFF, 65504.0f}, Case{0x0000, 0.0f}, Case{0x3555, 0.33325195f}}) {
        EXPECT_EQ(half_to_float(row.half), row.value) << row.half;
    }
}

}  // namespace
}  // namespace tarvelo::speech
