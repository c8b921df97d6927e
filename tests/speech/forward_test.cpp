/*
 * Runs a toy model through the encoder and decoder and compares the results with stored reference
 * arrays, once in f32 and once in int8. Each test starts from the fixture, which loads the
 * reference case, writes the model it describes and loads that model. Audio from encode goes into
 * decoder.start; the resulting state then carries the caches through forward and reorder, while
 * logits turns hidden rows into scores. The later tests check that cached, reordered beams give
 * what a full run would.
 */
#include "speech/forward.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stop_token>

#include "golden.h"
#include "speech/errors.h"
#include "speech/kernels.h"
#include "speech/log_mel.h"
#include "speech/model_loader.h"
#include "testkit/temp_dir.h"

namespace tarvelo::speech {
namespace {

using testing::Golden;

// The forward cases' encoder input: mel[m][t] = 0.8 sin(0.01 (m + 1) t).
std::vector<float> test_mel() {
    std::vector<float> mel(80 * WINDOW_FRAMES);
    for (int m = 0; m < 80; ++m) {
        for (int t = 0; t < WINDOW_FRAMES; ++t) {
            // One band after another, each with all its frames. Band 0 at frame 100 is 0.8 *
            // sin(1), about 0.673.
            mel[m * WINDOW_FRAMES + t] = static_cast<float>(0.8 * std::sin(0.01 * (m + 1) * t));
        }
    }
    return mel;
}

// Copies count rows starting at row first. The caller must make sure they exist, as the range is
// not checked.
std::vector<float> rows(const std::vector<float>& all, int first, int count, int width) {
    return {all.begin() + std::size_t(first) * width,
            all.begin() + std::size_t(first + count) * width};
}

// name picks the reference files and also names the test instance, so it may hold only letters,
// digits and underscores.
struct Case {
    Compute compute;
    const char* name;
    double tolerance;
};

class ForwardTest : public ::testing::TestWithParam<Case> {
  protected:
    // The order matters: the metadata describes the toy model, which has to be in the folder
    // before it can be loaded.
    void SetUp() override {
        golden = Golden::load(GetParam().name);
        testing::make_toy_model(dir.path(), golden.meta["model"]);
        model = std::make_unique<LoadedModel>(load_model_folder(dir.path(), GetParam().compute));
        set_compute_threads(2);
    }

    std::vector<float> expected(const char* key) const {
        return golden.array(key, GetParam().name);
    }

    // Members are destroyed in reverse order, so the folder outlives the model that was loaded
    // from it.
    testkit::TempDir dir;
    Golden golden;
    std::unique_ptr<LoadedModel> model;
};

TEST_P(ForwardTest, EncoderAndDecoderMatchTheReference) {
    const auto mel = test_mel();
    const auto audio = encode(model->weights, mel.data());
    // relative_error gives infinity when the sizes differ, so this checks the size of the output
    // as well.
    EXPECT_LE(testing::relative_error(audio, expected("audio")), GetParam().tolerance);

    const Decoder decoder(model->weights);
    auto state = decoder.start(audio);
    const std::vector<int> prompt = golden.meta["tokens"];
    // Asks for the hidden rows of the whole prompt, so the logits of every position are compared
    // and not just the last.
    const auto hidden = decoder.forward(state, prompt, int(prompt.size()));
    const auto logits = decoder.logits(hidden.data(), int(prompt.size()));
    EXPECT_LE(testing::relative_error(logits, expected("logits")), GetParam().tolerance);
}

TEST_P(ForwardTest, TheEncoderStopsOnceCancelIsAsked) {
    std::stop_source stop;
    // Asked before encode starts, so the result does not depend on timing.
    stop.request_stop();
    EXPECT_THROW(encode(model->weights, test_mel().data(), stop.get_token()), Cancelled);
}

// The prompt in one batch, then two beams that part and go on step by step from the
// cache: each step must equal a full recomputation of its own sequence.
TEST_P(ForwardTest, CachedStepsOfGatheredBeamsMatchFullRecomputation) {
    const auto audio = encode(model->weights, test_mel().data());
    const Decoder decoder(model->weights);
    // Both sequences must share their first four tokens, because the two beams grow from one
    // prompt taken from first.
    const std::vector<int> first = golden.meta["tokens"];
    const std::vector<int> second = golden.meta["other"];
    const int vocabulary = model->weights.vocabulary;
    const auto full_first = expected("logits");
    const auto full_second = expected("other_logits");

    auto state = decoder.start(audio);
    decoder.forward(state, {first.begin(), first.begin() + 4}, 4);
    // Makes two beams from the one, each with the cache of the prompt.
    decoder.reorder(state, {0, 0});
    for (int step = 4; step < 7; ++step) {
        SCOPED_TRACE(step);
        // Swap the beams once on the way, so the gather has to move their caches.
        if (step == 5) {
            // Done once, at step 5, and it stays in force: from then on beam 0 holds the second
            // sequence and beam 1 the first.
            decoder.reorder(state, {1, 0});
        }
        const bool swapped = step >= 5;
        // Tokens are given in beam order, one for each beam, so they have to follow the swap. Step
        // 4 passes first then second; steps 5 and 6 pass second then first.
        const std::vector<int> tokens = swapped ? std::vector<int>{second[step], first[step]}
                                                : std::vector<int>{first[step], second[step]};
        const auto hidden = decoder.forward(state, tokens, 1);
        const auto logits = decoder.logits(hidden.data(), 2);
        const auto& for_first = swapped ? full_first : full_first;
        EXPECT_LE(testing::relative_error(rows(logits, swapped ? 1 : 0, 1, vocabulary),
                                          rows(for_first, step, 1, vocabulary)),
                  GetParam().tolerance);
        // The second sequence is in row 1 before the swap and in row 0 after it. Its reference row
        // is step, since the full run has one row for each position.
        EXPECT_LE(testing::relative_error(rows(logits, swapped ? 0 : 1, 1, vocabulary),
                                          rows(full_second, step, 1, vocabulary)),
                  GetParam().tolerance);
    }
    // Four prompt tokens and three single steps; the length counts positions in a beam, not tokens
    // over all beams.
    EXPECT_EQ(state.length, 7);
}

// Whatever the search asks, each new beam holds exactly its source's cache: kept,
// moved, copied into a dropped beam's memory, or copied afresh.
TEST_P(ForwardTest, ReorderGivesEachBeamItsSourcesCache) {
    const auto audio = encode(model->weights, test_mel().data());
    const Decoder decoder(model->weights);
    const std::vector<int> tokens = golden.meta["tokens"];
    // Each entry names the old beam that the new one takes over: {2, 0, 0} gives beam 0 the cache
    // of old beam 2 and the other two that of old beam 0. {0, 1} drops a beam, and the last two
    // lists grow to four and five.
    for (const std::vector<int>& sources : std::vector<std::vector<int>>{
             {2, 0, 0}, {1, 1, 1}, {0, 1}, {2, 1, 0, 0}, {0, 2, 2, 1, 1}}) {
        SCOPED_TRACE(::testing::PrintToString(sources));
        auto state = decoder.start(audio);
        decoder.forward(state, {tokens.begin(), tokens.begin() + 2}, 2);
        decoder.reorder(state, {0, 0, 0});
        // Three beams that differ: a different token each.
        decoder.forward(state, {tokens[2], tokens[3], tokens[4]}, 1);
        // Copied beforehand, because reorder may move or overwrite the caches in state.
        const DecoderState before = state;
        decoder.reorder(state, sources);
        ASSERT_EQ(state.beams, int(sources.size()));
        for (std::size_t l = 0; l < before.keys.size(); ++l) {
            for (std::size_t b = 0; b < sources.size(); ++b) {
                // Compared exactly and for each layer, since reorder only moves or copies values
                // and computes nothing.
                EXPECT_EQ(state.keys[l][b], before.keys[l][sources[b]]) << l << "," << b;
                EXPECT_EQ(state.values[l][b], before.values[l][sources[b]]) << l << "," << b;
            }
        }
    }
}

// int8 gets a tolerance 20 times wider, as its rounding moves single activations. The last
// argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Computes, ForwardTest,
                         ::testing::Values(Case{Compute::f32, "forward_f32", 1e-4},
                                           Case{Compute::int8, "forward_int8", 2e-3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvelo::speech
