#include "speech/search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stop_token>

#include "golden.h"
#include "speech/errors.h"

namespace tarvelo::speech {
namespace {

using testing::Golden;

// reference.py's ScriptedRules: text 0-19, eot 20, specials, time stamps from 28 on.
constexpr int SIZE = 88;

MaskRules scripted_rules() {
    SpecialTokens special{.eot = 20,
                          .sot = 21,
                          .translate = 22,
                          .transcribe = 23,
                          .startoflm = 24,
                          .startofprev = 25,
                          .nospeech = 26,
                          .notimestamps = 27,
                          .timestamp_begin = 28};
    return make_mask_rules(special, SIZE, {1, 2}, {3, 20});
}

// reference.py's scripted_logits: a formula of the history.
std::vector<float> scripted_logits(const std::string& kind, const std::vector<int>& sequence) {
    const int last = sequence.empty() ? 0 : sequence.back();
    std::vector<float> logits(SIZE);
    for (int j = 0; j < SIZE; ++j) {
        double x = 3 * std::sin(1.7 * j + 2.3 * double(sequence.size()) + 0.9 * last);
        if (kind == "ending" && j == 20) {
            x += 1.5 * double(sequence.size());
        } else if (kind == "stamps" && j >= 28) {
            x += 4;
        }
        logits[j] = static_cast<float>(x);
    }
    return logits;
}

// Keeps each row's history, reordered and extended as the search asks.
class ScriptedSource : public StepSource {
  public:
    explicit ScriptedSource(std::string kind) : _kind(std::move(kind)) {}

    std::vector<float> first() override { return scripted_logits(_kind, {}); }

    std::vector<float> step(const std::vector<int>& sources,
                            const std::vector<int>& tokens) override {
        std::vector<std::vector<int>> next;
        std::vector<float> rows;
        for (std::size_t b = 0; b < sources.size(); ++b) {
            auto sequence = _sequences.at(sources[b]);
            sequence.push_back(tokens[b]);
            const auto row = scripted_logits(_kind, sequence);
            rows.insert(rows.end(), row.begin(), row.end());
            next.push_back(std::move(sequence));
        }
        _sequences = std::move(next);
        ++_steps;
        return rows;
    }

    int steps() const { return _steps; }

  private:
    std::string _kind;
    std::vector<std::vector<int>> _sequences{{}};
    int _steps = 0;
};

// Asks for the cancel while it computes step `at`, as a user pressing it mid-window.
class CancellingSource : public ScriptedSource {
  public:
    CancellingSource(std::stop_source& stop, int at)
        : ScriptedSource("plain"), _stop(stop), _at(at) {}

    std::vector<float> step(const std::vector<int>& sources,
                            const std::vector<int>& tokens) override {
        if (steps() + 1 == _at) {
            _stop.request_stop();
        }
        return ScriptedSource::step(sources, tokens);
    }

  private:
    std::stop_source& _stop;
    int _at;
};

TEST(Masks, EqualTheReferenceOnHandMadeHistories) {
    const auto names = testing::golden_names("masks_");
    ASSERT_EQ(names.size(), 5u);
    const auto rules = scripted_rules();
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const auto golden = Golden::load(name);
        const std::vector<int> sampled = golden.meta["sampled"];
        auto logits = scripted_logits(golden.meta["logits"], sampled);
        const auto log_probs = masked_log_probs(rules, sampled, logits);
        const auto& expected = golden.meta["log_probs"];
        ASSERT_EQ(log_probs.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (expected[i].is_null()) {
                EXPECT_EQ(log_probs[i], -INFINITY) << i;
            } else {
                EXPECT_NEAR(log_probs[i], expected[i].get<double>(), 1e-9) << i;
            }
        }
    }
}

TEST(Search, BeamAndSamplingFindWhatTheReferenceFinds) {
    const auto names = testing::golden_names("search_");
    ASSERT_EQ(names.size(), 4u);
    const auto rules = scripted_rules();
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const auto& meta = Golden::load(name).meta;
        ScriptedSource source(meta["logits"]);
        const int width = meta["width"];
        const double parameter = meta["parameter"];
        const int max_tokens = meta["max_tokens"];
        Random random(42);
        const auto found =
            meta["method"] == "beam"
                ? beam_search(source, rules, width, parameter, max_tokens, {})
                : sample_best_of(source, rules, width, parameter, max_tokens, random, {});
        EXPECT_EQ(found.tokens, meta["tokens"].get<std::vector<int>>());
        EXPECT_NEAR(found.sum_logprob, meta["sum_logprob"].get<double>(), 1e-9);
    }
}

TEST(Search, ACancelAskedDuringAStepEndsTheSearchBeforeTheNext) {
    const auto rules = scripted_rules();
    constexpr int MAX_TOKENS = 40;
    for (const bool beam : {true, false}) {
        SCOPED_TRACE(beam ? "beam" : "sampling");
        const auto search = [&](StepSource& source, std::stop_token cancel) {
            Random random(42);
            return beam ? beam_search(source, rules, 5, 1.0, MAX_TOKENS, cancel)
                        : sample_best_of(source, rules, 5, 1.0, MAX_TOKENS, random, cancel);
        };
        ScriptedSource uncancelled("plain");
        search(uncancelled, {});
        ASSERT_GT(uncancelled.steps(), 4);

        std::stop_source stop;
        CancellingSource source(stop, 3);
        EXPECT_THROW(search(source, stop.get_token()), Cancelled);
        EXPECT_EQ(source.steps(), 3);
    }
}

TEST(Search, TheRandomStreamIsSplitMix64) {
    // The first outputs of splitmix64 from seed 0, as published with the algorithm.
    Random random(0);
    EXPECT_EQ(random.uniform(), double(0xe220a8397b1dcdafull >> 11) * 0x1.0p-53);
    EXPECT_EQ(random.uniform(), double(0x6e789e6aa1b965f4ull >> 11) * 0x1.0p-53);
}

}  // namespace
}  // namespace tarvelo::speech
