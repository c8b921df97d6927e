#pragma once

#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

#include "speech/tokenizer.h"

namespace tarvelo::speech {

// Which tokens may come next, given the tokens generated so far in the window.
struct MaskRules {
    SpecialTokens special;
    int vocabulary = 0;
    std::vector<int> suppress;        // always banned
    std::vector<int> suppress_begin;  // banned on the first step
    int max_initial_timestamp = 50;   // the first time stamp is at most 1.00 s
};

// The suppress list of a model: its config's ids plus the task and special tokens.
MaskRules make_mask_rules(const SpecialTokens& special, int vocabulary,
                          const std::vector<int>& suppress, const std::vector<int>& suppress_begin);

// Applies the rules to one row of logits (banned ones become −∞) and returns the
// log-probabilities of what is left.
std::vector<double> masked_log_probs(const MaskRules& rules, std::span<const int> sampled,
                                     std::vector<float>& logits);

// Gives logits for the next token of each sequence. step() first makes sequence b
// continue sequence sources[b] (so sequences can split and be dropped), then appends
// tokens[b] to it; it fills `logits` with one row of `vocabulary` logits per sequence
// (the search passes the same vector each step, so its memory is reused).
class StepSource {
  public:
    virtual ~StepSource() = default;
    // The logits after the prompt: one row.
    virtual std::vector<float> first() = 0;
    virtual void step(const std::vector<int>& sources, const std::vector<int>& tokens,
                      std::vector<float>& logits) = 0;
};

struct Hypothesis {
    std::vector<int> tokens;  // generated, without the final eot
    double sum_logprob = 0;   // eot's log-probability included when it ended so
};

// Beam search: the top 2·beam candidates by cumulative log-probability each step,
// those ending in eot set aside; stops once round(beam·patience) are finished or
// after max_tokens, when the live beams count as finished. The best by
// sum_logprob / length wins. Throws Cancelled before a step once `cancel` is asked.
Hypothesis beam_search(StepSource& source, const MaskRules& rules, int beam, double patience,
                       int max_tokens, std::stop_token cancel);

// A reproducible stream of uniform numbers in [0, 1) (splitmix64).
class Random {
  public:
    explicit Random(std::uint64_t seed) : _state(seed) {}
    double uniform();

  private:
    std::uint64_t _state;
};

// best_of samples from softmax(logits / temperature), each token drawn with one
// uniform number (sequences in order, step by step), scored with the untempered
// log-probabilities; the best by sum_logprob / length wins. Throws Cancelled before a
// step once `cancel` is asked.
Hypothesis sample_best_of(StepSource& source, const MaskRules& rules, int best_of,
                          double temperature, int max_tokens, Random& random,
                          std::stop_token cancel);

// sum_logprob / length, the length without eot (at least 1).
double hypothesis_score(const Hypothesis& hypothesis);

}  // namespace tarvelo::speech
