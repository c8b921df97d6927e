/*
 * Checks masking, beam search and best-of sampling without a speech model: a search asks a
 * StepSource for logits, and the sources here compute them from the token history of each row. A
 * search that continues the wrong row therefore gets other logits and ends with other tokens.
 * Results are compared with golden cases and with a plain search that sorts every candidate. The
 * golden values rest on this token layout and logits formula, so changing either needs new ones.
 */
#include "speech/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stop_token>
#include <tuple>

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
        // Only the length and the last token enter, so {5, 7} and {6, 7} get the same row. The
        // sine keeps the plain logits within -3 and 3.
        double x = 3 * std::sin(1.7 * j + 2.3 * double(sequence.size()) + 0.9 * last);
        if (kind == "ending" && j == 20) {
            // Eot gains 1.5 per token: after 5 tokens it stands at 4.5 or more, above the 3 that
            // the others can reach, so it becomes the favourite.
            x += 1.5 * double(sequence.size());
        } else if (kind == "stamps" && j >= 28) {
            x += 4;
        }
        logits[j] = static_cast<float>(x);
    }
    return logits;
}

// Keeps each row's history, reordered and extended as the search asks; the logits are
// a function of the history.
class HistorySource : public StepSource {
  public:
    virtual std::vector<float> logits_after(const std::vector<int>& sequence) const = 0;

    std::vector<float> first() override { return logits_after({}); }

    // Row b continues the old row sources[b] with tokens[b], and its logits start at b * SIZE in
    // `rows`. One source may be named by several rows or by none, so the new histories are built
    // apart: overwriting in place would spoil rows still to be copied.
    void step(const std::vector<int>& sources, const std::vector<int>& tokens,
              std::vector<float>& rows) override {
        std::vector<std::vector<int>> next;
        rows.clear();
        for (std::size_t b = 0; b < sources.size(); ++b) {
            auto sequence = _sequences.at(sources[b]);
            sequence.push_back(tokens[b]);
            const auto row = logits_after(sequence);
            rows.insert(rows.end(), row.begin(), row.end());
            next.push_back(std::move(sequence));
        }
        _sequences = std::move(next);
        ++_steps;
    }

    int steps() const { return _steps; }

  private:
    // One empty history to begin with, so every source of the first step must be 0.
    std::vector<std::vector<int>> _sequences{{}};
    int _steps = 0;
};

class ScriptedSource : public HistorySource {
  public:
    explicit ScriptedSource(std::string kind) : _kind(std::move(kind)) {}

    std::vector<float> logits_after(const std::vector<int>& sequence) const override {
        return scripted_logits(_kind, sequence);
    }

  private:
    std::string _kind;
};

// Asks for the cancel while it computes step `at`, as a user pressing it mid-window.
class CancellingSource : public ScriptedSource {
  public:
    CancellingSource(std::stop_source& stop, int at)
        : ScriptedSource("plain"), _stop(stop), _at(at) {}

    void step(const std::vector<int>& sources, const std::vector<int>& tokens,
              std::vector<float>& rows) override {
        // With `at` 3 the request comes when two steps are finished. The step itself still runs to
        // its end, so the count reaches 3 before the search can react.
        if (steps() + 1 == _at) {
            _stop.request_stop();
        }
        ScriptedSource::step(sources, tokens, rows);
    }

  private:
    std::stop_source& _stop;
    int _at;
};

TEST(Masks, EqualTheReferenceOnHandMadeHistories) {
    const auto names = testing::golden_names("masks_");
    // Without this count, golden files that are not found would leave the loop empty and the test
    // green.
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
            // JSON has no infinity: null stands for a masked token, which must be exactly minus
            // infinity, not just very small.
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
        // Shows that the search goes well past step 3 by itself, so that stopping at 3 below is
        // the cancel's doing.
        ASSERT_GT(uncancelled.steps(), 4);

        std::stop_source stop;
        CancellingSource source(stop, 3);
        EXPECT_THROW(search(source, stop.get_token()), Cancelled);
        EXPECT_EQ(source.steps(), 3);
    }
}

// Logits of a few favourites per history, drawn from a hash of it: some beams then
// offer most of the best continuations, eot among them.
class PeakedSource : public HistorySource {
  public:
    explicit PeakedSource(std::uint64_t seed) : _seed(seed) {}

    std::vector<float> logits_after(const std::vector<int>& sequence) const override {
        std::uint64_t hash = _seed;
        for (const int token : sequence) {
            // Unsigned arithmetic wraps, so a long history is fine. The order counts: from seed 1,
            // token 1 gives 1 * 1000003 + 1 + 1 = 1000005, and the next token is mixed into that.
            hash = hash * 1000003 + std::uint64_t(token) + 1;
        }
        // A new generator per call makes the logits depend on seed and history alone; both
        // searches must see the same row for the same history.
        Random random(hash);
        std::vector<float> logits(SIZE);
        for (auto& value : logits) {
            value = static_cast<float>(random.uniform());
        }
        // uniform() is below 1, so this gives 1 to 6 favourites and indices up to 87. The base
        // values stay below 1 and the lift is at least 2, so a favourite beats every token that is
        // not one; one drawn twice is lifted twice.
        const int favourites = 1 + static_cast<int>(random.uniform() * 6);
        const double lift = 2 + random.uniform() * 8;
        for (int i = 0; i < favourites; ++i) {
            logits[static_cast<int>(random.uniform() * SIZE)] += static_cast<float>(lift);
        }
        return logits;
    }

  private:
    std::uint64_t _seed;
};

// Beam search as written out plainly: every candidate of every beam sorted.
Hypothesis search_by_sorting_everything(const PeakedSource& source, const MaskRules& rules,
                                        int beam, int max_tokens) {
    struct Candidate {
        double score;
        int beam;
        int token;
    };
    std::vector<Hypothesis> live{Hypothesis{}}, finished;
    for (int step = 0; step < max_tokens; ++step) {
        std::vector<Candidate> candidates;
        for (std::size_t b = 0; b < live.size(); ++b) {
            auto logits = source.logits_after(live[b].tokens);
            const auto log_probs = masked_log_probs(rules, live[b].tokens, logits);
            for (int token = 0; token < SIZE; ++token) {
                if (std::isfinite(log_probs[token])) {
                    candidates.push_back({live[b].sum_logprob + log_probs[token], int(b), token});
                }
            }
        }
        std::sort(candidates.begin(), candidates.end(), [](const auto& x, const auto& y) {
            // Swapping only the scores sorts them downwards while beam and token go upwards. Of
            // two candidates at -1.5, beam 0 token 9 and beam 1 token 3, the one of beam 0 comes
            // first.
            return std::tie(y.score, x.beam, x.token) < std::tie(x.score, y.beam, y.token);
        });
        std::vector<Hypothesis> next;
        // A beam offers eot at most once, so among the best 2 * beam at most `beam` are endings.
        // With beam 5, ten candidates leave at least five to go on living.
        for (std::size_t i = 0; i < std::min<std::size_t>(2 * beam, candidates.size()); ++i) {
            const Candidate& c = candidates[i];
            if (c.token == rules.special.eot) {
                finished.push_back({live[c.beam].tokens, c.score});
            } else if (next.size() < std::size_t(beam)) {
                next.push_back({live[c.beam].tokens, c.score});
                next.back().tokens.push_back(c.token);
            }
        }
        live = std::move(next);
        if (finished.size() >= std::size_t(beam) || live.empty()) {
            break;
        }
        if (step + 1 == max_tokens) {
            finished.insert(finished.end(), live.begin(), live.end());
        }
    }
    const auto& pool = finished.empty() ? live : finished;
    return *std::max_element(pool.begin(), pool.end(), [](const auto& x, const auto& y) {
        return hypothesis_score(x) < hypothesis_score(y);
    });
}

TEST(Search, BeamSearchKeepsWhatSortingEveryCandidateKeeps) {
    const auto rules = scripted_rules();
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        for (const int beam : {2, 5}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", beam " << beam);
            PeakedSource source(seed);
            // This search asks logits_after() alone and leaves the source's rows untouched, so the
            // same source can then serve beam_search from its start.
            const auto expected = search_by_sorting_everything(source, rules, beam, 12);
            const auto found = beam_search(source, rules, beam, 1.0, 12, {});
            EXPECT_EQ(found.tokens, expected.tokens);
            EXPECT_EQ(found.sum_logprob, expected.sum_logprob);
        }
    }
}

TEST(Search, TheRandomStreamIsSplitMix64) {
    // The first outputs of splitmix64 from seed 0, as published with the algorithm.
    Random random(0);
    // The top 53 bits times 2^-53 fit a double exactly, so the values lie in [0, 1) and can be
    // compared without a tolerance.
    EXPECT_EQ(random.uniform(), double(0xe220a8397b1dcdafull >> 11) * 0x1.0p-53);
    EXPECT_EQ(random.uniform(), double(0x6e789e6aa1b965f4ull >> 11) * 0x1.0p-53);
}

}  // namespace
}  // namespace tarvelo::speech
