/*
 * Turns rows of logits into a token sequence, either by beam search or by drawing several samples
 * at a temperature and returning the best. Both searches copy a row, pass it through the same
 * masking step, extend their hypotheses, then hand the chosen tokens and the rows they continue
 * back to the step source, which refreshes the shared logits. The first logits hold a single row,
 * so both start from one common state and branch after it. Per-row work may run in parallel, but
 * choices are made serially, which keeps results independent of thread timing.
 */
#include "speech/search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "speech/errors.h"
#include "speech/parallel.h"

namespace tarvelo::speech {
namespace {

// Minus infinity survives the softmax: exp gives it exactly zero mass and its log probability
// stays minus infinity, so a later isfinite or weight > 0 test still recognises a banned token.
constexpr float BANNED = -std::numeric_limits<float>::infinity();

// Bans the half-open range [from, to), clamped to the row; an empty or reversed range does
// nothing.
void ban(std::vector<float>& logits, int from, int to) {
    for (int i = std::max(from, 0); i < std::min<int>(to, static_cast<int>(logits.size())); ++i) {
        logits[i] = BANNED;
    }
}

// Subtracting the peak first keeps each exponent at or below zero, so exp cannot overflow. Logits
// {0, 0, banned} give total 2 and shift 0.693, hence {-0.693, -0.693, -inf}. At least one logit
// must be finite.
std::vector<double> log_softmax(const std::vector<float>& logits) {
    const float peak = *std::max_element(logits.begin(), logits.end());
    double total = 0;
    for (const float value : logits) {
        total += std::exp(double(value) - peak);
    }
    const double shift = peak + std::log(total);
    std::vector<double> out(logits.size());
    for (std::size_t i = 0; i < logits.size(); ++i) {
        out[i] = double(logits[i]) - shift;
    }
    return out;
}

// The score is the log probability of the whole hypothesis including this token, so candidates of
// different beams compare directly.
struct Candidate {
    int beam;
    int token;
    double score;
};

// The search's order: higher score first, then lower beam, then lower token; a total
// order, so the best are the same however they are found.
bool ranks_before(const Candidate& a, const Candidate& b) {
    if (a.score != b.score) {
        return a.score > b.score;
    }
    return a.beam != b.beam ? a.beam < b.beam : a.token < b.token;
}

// Adds to `best` (a heap whose front ranks last) the candidate if it is among the
// `keep` best seen so far.
void keep_if_among_best(std::vector<Candidate>& best, std::size_t keep, const Candidate& c) {
    if (best.size() < keep) {
        best.push_back(c);
        std::push_heap(best.begin(), best.end(), ranks_before);
    } else if (ranks_before(c, best.front())) {
        // The worst kept candidate moves to the back, is overwritten there, and the newcomer is
        // sifted into place; the heap never grows past `keep`.
        std::pop_heap(best.begin(), best.end(), ranks_before);
        best.back() = c;
        std::push_heap(best.begin(), best.end(), ranks_before);
    }
}

}  // namespace

MaskRules make_mask_rules(const SpecialTokens& special, int vocabulary,
                          const std::vector<int>& suppress,
                          const std::vector<int>& suppress_begin) {
    MaskRules rules{.special = special,
                    .vocabulary = vocabulary,
                    .suppress = suppress,
                    .suppress_begin = suppress_begin};
    // These ids join the list banned at every step. The end token is not among them, since the
    // searches need it to finish.
    for (const int id : {special.transcribe, special.translate, special.sot, special.startofprev,
                         special.startoflm, special.nospeech}) {
        rules.suppress.push_back(id);
    }
    return rules;
}

// Masks `logits` in place, so callers pass a private copy of their row; the sampler also reads
// that masked row afterwards. `sampled` holds only tokens chosen by the search, without the end
// token.
std::vector<double> masked_log_probs(const MaskRules& rules, std::span<const int> sampled,
                                     std::vector<float>& logits) {
    const int eot = rules.special.eot;
    const int begin = rules.special.timestamp_begin;
    const int size = static_cast<int>(logits.size());
    for (const int id : rules.suppress) {
        logits[id] = BANNED;
    }
    const std::size_t n = sampled.size();
    if (n == 0) {
        for (const int id : rules.suppress_begin) {
            logits[id] = BANNED;
        }
    }
    logits[rules.special.notimestamps] = BANNED;
    const bool last_was_timestamp = n >= 1 && sampled[n - 1] >= begin;
    // A lone opening stamp counts as following another one, so it takes the branch that demands
    // text.
    const bool penultimate_was_timestamp = n < 2 || sampled[n - 2] >= begin;
    if (last_was_timestamp) {
        if (penultimate_was_timestamp) {
            ban(logits, begin, size);  // a pair (or the opening stamp): text must follow
        } else {
            ban(logits, 0, eot);  // a closing stamp: another stamp or the end
        }
    }
    for (std::size_t i = n; i-- > 0;) {
        if (sampled[i] >= begin) {
            // Stamps never go back, and a piece never has zero length.
            const int last =
                last_was_timestamp && !penultimate_was_timestamp ? sampled[i] : sampled[i] + 1;
            // With begin 100, after {100, 5, 110} the bound is 110, so the next piece may open at
            // 110 again. After {100, 5, 110, 110, 7} it is 111, so the closing stamp must be later
            // than 110.
            ban(logits, begin, last);
            break;
        }
    }
    // The first token must be a stamp no later than begin + max_initial_timestamp, which is itself
    // allowed.
    if (n == 0) {
        ban(logits, 0, begin);
        ban(logits, begin + rules.max_initial_timestamp + 1, size);
    }
    auto log_probs = log_softmax(logits);
    double timestamp_mass = -std::numeric_limits<double>::infinity();
    {
        double peak = -std::numeric_limits<double>::infinity();
        for (int i = begin; i < size; ++i) {
            peak = std::max(peak, log_probs[i]);
        }
        // When every stamp is banned the peak is minus infinity, and subtracting it from itself
        // would give NaN; the mass then stays minus infinity.
        if (std::isfinite(peak)) {
            double total = 0;
            for (int i = begin; i < size; ++i) {
                total += std::exp(log_probs[i] - peak);
            }
            timestamp_mass = peak + std::log(total);
        }
    }
    const double best_text = *std::max_element(log_probs.begin(), log_probs.begin() + begin);
    // Stamps compete as a group against the single best other token: three stamps at 0.15 each sum
    // to 0.45 and beat a text token at 0.4. The softmax is then redone so the remaining stamps sum
    // to one.
    if (timestamp_mass > best_text) {
        ban(logits, 0, begin);
        log_probs = log_softmax(logits);
    }
    return log_probs;
}

// Mean log probability per token, so length alone does not decide. The end token's probability is
// in the sum but not in the count; the floor of 1 covers a hypothesis without tokens.
double hypothesis_score(const Hypothesis& hypothesis) {
    return hypothesis.sum_logprob / std::max<std::size_t>(1, hypothesis.tokens.size());
}

namespace {

// Needs a non-empty list; on equal scores the earliest wins.
const Hypothesis& best(const std::vector<Hypothesis>& hypotheses) {
    return *std::max_element(hypotheses.begin(), hypotheses.end(),
                             [](const Hypothesis& a, const Hypothesis& b) {
                                 return hypothesis_score(a) < hypothesis_score(b);
                             });
}

}  // namespace

Hypothesis beam_search(StepSource& source, const MaskRules& rules, int beam, double patience,
                       int max_tokens, std::stop_token cancel) {
    const int eot = rules.special.eot;
    // The number of finished hypotheses that ends the search: beam 5 with patience 2 waits for 10.
    const auto needed = static_cast<std::size_t>(std::lround(beam * patience));
    std::vector<Hypothesis> live{Hypothesis{}};
    std::vector<Hypothesis> finished;
    std::vector<float> logits = source.first();
    const int vocabulary = rules.vocabulary;
    for (int step = 0; step < max_tokens; ++step) {
        // The best 2·beam of all beams are among each beam's own best 2·beam: only
        // those are kept of the vocabulary's tens of thousands a beam. A beam's masks
        // and softmax are its own, so the beams share the threads.
        const std::size_t keep = 2 * std::size_t(beam);
        const int beams = static_cast<int>(live.size());
        std::vector<std::vector<Candidate>> own(beams);
        for_each_index(beams, beams > 1, [&](int b) {
            // A copy, because masking writes into the row while other beams read the shared
            // logits.
            std::vector<float> row(logits.begin() + std::size_t(b) * vocabulary,
                                   logits.begin() + std::size_t(b + 1) * vocabulary);
            const auto log_probs = masked_log_probs(rules, live[b].tokens, row);
            for (int token = 0; token < vocabulary; ++token) {
                if (std::isfinite(log_probs[token])) {
                    keep_if_among_best(own[b], keep,
                                       {b, token, live[b].sum_logprob + log_probs[token]});
                }
            }
        });
        std::vector<Candidate> candidates;
        for (const auto& kept : own) {
            candidates.insert(candidates.end(), kept.begin(), kept.end());
        }
        // The total order makes this result independent of the heap order within each beam's list.
        std::sort(candidates.begin(), candidates.end(), ranks_before);
        candidates.resize(std::min(keep, candidates.size()));
        std::vector<Hypothesis> next;
        std::vector<int> sources, tokens;
        for (const Candidate& c : candidates) {
            // An ended hypothesis takes no live slot. Each beam offers at most one end token, so
            // of 2·beam candidates at least `beam` are left to continue.
            if (c.token == eot) {
                finished.push_back({live[c.beam].tokens, c.score});
            } else if (next.size() < std::size_t(beam)) {
                Hypothesis extended{live[c.beam].tokens, c.score};
                extended.tokens.push_back(c.token);
                next.push_back(std::move(extended));
                // One beam may appear several times here and another not at all; entry i names the
                // row that the new live[i] continues.
                sources.push_back(c.beam);
                tokens.push_back(c.token);
            }
        }
        live = std::move(next);
        if (finished.size() >= needed || live.empty()) {
            break;
        }
        if (step + 1 == max_tokens) {
            // Out of room: the live beams end here.
            finished.insert(finished.end(), live.begin(), live.end());
            break;
        }
        // A window decodes hundreds of steps per temperature: a cancel is honoured
        // between steps, not only between windows.
        throw_if_cancelled(cancel);
        source.step(sources, tokens, logits);
    }
    // With max_tokens at zero the loop never runs and the initial empty hypothesis is returned.
    if (finished.empty()) {
        return live.empty() ? Hypothesis{} : best(live);
    }
    return best(finished);
}

// The state advances with unsigned wraparound, so equal states give equal sequences. The top 53
// bits fit a double exactly, giving values from 0 up to but excluding 1.
double Random::uniform() {
    std::uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

Hypothesis sample_best_of(StepSource& source, const MaskRules& rules, int best_of,
                          double temperature, int max_tokens, Random& random,
                          std::stop_token cancel) {
    const int eot = rules.special.eot;
    const int vocabulary = rules.vocabulary;
    std::vector<Hypothesis> samples(best_of);
    std::vector<bool> done(best_of, false);
    std::vector<float> logits = source.first();
    bool first = true;
    for (int step = 0; step < max_tokens; ++step) {
        // What each sample draws from, computed side by side; the draws then take the
        // random stream in the samples' order.
        std::vector<std::vector<double>> log_probs(best_of), weights(best_of);
        std::vector<double> totals(best_of);
        for_each_index(best_of, best_of > 1, [&](int s) {
            if (done[s]) {
                return;
            }
            // Before the first step there is just one row, which all samples share.
            const std::size_t row_index = first ? 0 : s;
            std::vector<float> row(logits.begin() + row_index * vocabulary,
                                   logits.begin() + (row_index + 1) * vocabulary);
            log_probs[s] = masked_log_probs(rules, samples[s].tokens, row);
            // softmax(logits / T) over what the masks left.
            const float peak = *std::max_element(row.begin(), row.end());
            weights[s].resize(vocabulary);
            for (int t = 0; t < vocabulary; ++t) {
                // Temperature must be above zero. A token 1 below the peak weighs 0.37 at
                // temperature 1 but 0.14 at 0.5; banned tokens weigh 0.
                weights[s][t] = std::exp((double(row[t]) - peak) / temperature);
                totals[s] += weights[s][t];
            }
        });
        // Finished samples keep feeding the end token, so row s stays with sample s.
        std::vector<int> tokens(best_of, eot);
        for (int s = 0; s < best_of; ++s) {
            if (done[s]) {
                continue;
            }
            // Weights {1, 0, 0.5} total 1.5; a draw of 0.8 gives target 1.2, passed at the third
            // token. If rounding keeps the sum from passing the target, the last token with weight
            // remains chosen.
            const double target = random.uniform() * totals[s];
            double cumulative = 0;
            int token = -1;
            for (int t = 0; t < vocabulary; ++t) {
                if (weights[s][t] > 0) {
                    token = t;
                    cumulative += weights[s][t];
                    if (cumulative > target) {
                        break;
                    }
                }
            }
            // Scored with the log probability before temperature, so the temperature shapes the
            // draw but not the ranking.
            samples[s].sum_logprob += log_probs[s][token];
            if (token == eot) {
                done[s] = true;
            } else {
                samples[s].tokens.push_back(token);
                tokens[s] = token;
            }
        }
        first = false;
        if (std::all_of(done.begin(), done.end(), [](bool d) { return d; }) ||
            step + 1 == max_tokens) {
            break;
        }
        std::vector<int> sources(best_of);
        for (int s = 0; s < best_of; ++s) {
            // After the first draw every sample branches from the single initial row; later each
            // continues its own.
            sources[s] = step == 0 ? 0 : s;
        }
        throw_if_cancelled(cancel);
        source.step(sources, tokens, logits);
    }
    // Samples cut off at max_tokens compete with finished ones on the same mean score.
    return best(samples);
}

}  // namespace tarvelo::speech
