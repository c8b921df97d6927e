/*
 * Turns a spectrogram into timed text, one window after another. For each window run builds a
 * prompt from earlier tokens and the task, and decode_window tries the temperatures in turn until
 * a result passes the quality limits. The time stamps among the resulting tokens then cut the text
 * into pieces and decide how far seek moves, so a window may start inside the one before. encoded
 * keeps the last encoder output, which lets run reuse the first window after detect_language.
 */
#include "speech/transcriber.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

#include "speech/errors.h"
#include "speech/forward.h"
#include "speech/search.h"

namespace tarvelo::speech {
namespace {

constexpr double FRAME_SECONDS = 0.01;
constexpr double STAMP_SECONDS = 0.02;
constexpr int FRAMES_PER_STAMP = 2;
// With startofprev in front, earlier text takes at most 224 tokens of a prompt.
constexpr std::size_t MAX_PREVIOUS = 223;

std::string strip(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
}

// The decoder over one window, for the search: the prompt already ran.
class WindowSource : public StepSource {
  public:
    // decode_window gives the same prompt state to a new source for each temperature; taking it by
    // value gives each search its own DecoderState to reorder and extend.
    WindowSource(const Decoder& decoder, DecoderState state, std::vector<float> first_logits)
        : _decoder(decoder), _state(std::move(state)), _first(std::move(first_logits)) {}

    std::vector<float> first() override { return _first; }

    void step(const std::vector<int>& sources, const std::vector<int>& tokens,
              std::vector<float>& logits) override {
        // The reordering must come first: tokens[b] continues sequence sources[b], so the state
        // has to be in the new order before the tokens are added.
        _decoder.reorder(_state, sources);
        const auto hidden = _decoder.forward(_state, tokens, 1);
        _decoder.logits(hidden.data(), static_cast<int>(tokens.size()), logits);
    }

  private:
    const Decoder& _decoder;
    DecoderState _state;
    std::vector<float> _first;
};

}  // namespace

double compression_ratio(const std::string& text) {
    // size goes in as the buffer's capacity and comes back as the compressed length. Repetitive
    // text scores high: 300 bytes packed into 100 give 3.0. Empty text gives 0, as a zlib stream
    // is never empty itself.
    uLongf size = compressBound(text.size());
    std::vector<Bytef> compressed(size);
    compress2(compressed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(),
              Z_DEFAULT_COMPRESSION);
    return static_cast<double>(text.size()) / static_cast<double>(size);
}

struct Transcriber::Attempt {
    std::vector<int> tokens;
    double avg_logprob = 0;
    double temperature = 0;
    double compression_ratio = 0;
    double no_speech_prob = 0;
};

Transcriber::Transcriber(const LoadedModel& model, DecodeOptions options)
    : _model(model), _options(std::move(options)) {}

const std::vector<float>& Transcriber::encoded(const LogMel& mel, std::size_t seek,
                                               const std::stop_token& cancel) {
    if (seek != _encoded_seek) {
        const auto window = mel.window(seek);
        _encoded = encode(_model.weights, window.data(), cancel);
        // Set only after encode returns, so if it throws, the old audio and its seek still belong
        // together.
        _encoded_seek = seek;
    }
    return _encoded;
}

DetectedLanguage Transcriber::detect_language(const LogMel& mel, std::stop_token cancel) {
    const Decoder decoder(_model.weights);
    auto state = decoder.start(encoded(mel, 0, cancel));
    const auto hidden = decoder.forward(state, {_model.tokenizer.special().sot}, 1);
    const auto logits = decoder.logits(hidden.data(), 1);
    // Subtracting the peak keeps exp from overflowing and makes the best language's term 1, so its
    // probability is 1 / total. Logits 5 and 3 give 1 / (1 + 0.135) = 0.88. language_ids must not
    // be empty.
    double peak = -INFINITY;
    for (const int id : _model.language_ids) {
        peak = std::max(peak, double(logits[id]));
    }
    double total = 0;
    int best = _model.language_ids.front();
    for (const int id : _model.language_ids) {
        total += std::exp(logits[id] - peak);
        if (logits[id] > logits[best]) {
            best = id;
        }
    }
    return {_model.tokenizer.language_code(best), 1.0 / total};
}

Transcriber::Attempt Transcriber::decode_window(const std::vector<float>& audio,
                                                const std::vector<int>& prompt, int sot_index,
                                                const std::stop_token& cancel) {
    const Decoder decoder(_model.weights);
    const auto& special = _model.tokenizer.special();
    auto state = decoder.start(audio);
    const int count = static_cast<int>(prompt.size());
    const auto hidden = decoder.forward(state, prompt, count);
    const int d = _model.weights.width;
    // The no-speech probability is read at sot, which comes after any earlier text; the search
    // starts from the last position instead.
    const auto sot_logits = decoder.logits(hidden.data() + std::size_t(sot_index) * d, 1);
    const auto last_logits = decoder.logits(hidden.data() + std::size_t(count - 1) * d, 1);
    double no_speech_prob;
    {
        const float peak = *std::max_element(sot_logits.begin(), sot_logits.end());
        double total = 0;
        for (const float value : sot_logits) {
            total += std::exp(double(value) - peak);
        }
        no_speech_prob = std::exp(double(sot_logits[special.nospeech]) - peak) / total;
    }
    const MaskRules rules =
        make_mask_rules(special, _model.weights.vocabulary, _model.suppress, _model.suppress_begin);
    // A long prompt leaves less room: 223 earlier tokens, startofprev and three task tokens make
    // 227, so at most 222 can follow.
    const int max_tokens = std::min(_options.max_new_tokens, 449 - count);
    std::vector<Attempt> attempts;
    // Seeded once per window, outside the loop: a window's results can be repeated, while each
    // further temperature goes on with new numbers.
    Random random(_options.seed);
    for (const double temperature : _options.temperatures) {
        WindowSource source(decoder, state, last_logits);
        const Hypothesis found = temperature > 0
                                     ? sample_best_of(source, rules, _options.best_of, temperature,
                                                      max_tokens, random, cancel)
                                     : beam_search(source, rules, _options.beam_size,
                                                   _options.patience, max_tokens, cancel);
        // The average counts one token more for eot, unlike hypothesis_score, which also avoids
        // dividing by zero when nothing was generated. A sum of −5 over 9 tokens gives −0.5.
        Attempt attempt{
            .tokens = found.tokens,
            .avg_logprob = found.sum_logprob / double(found.tokens.size() + 1),
            .temperature = temperature,
            .compression_ratio = compression_ratio(strip(_model.tokenizer.decode(found.tokens))),
            .no_speech_prob = no_speech_prob};
        bool fails = attempt.compression_ratio > _options.compression_ratio_threshold ||
                     attempt.avg_logprob < _options.log_prob_threshold;
        if (attempt.no_speech_prob > _options.no_speech_threshold &&
            attempt.avg_logprob < _options.log_prob_threshold) {
            fails = false;  // silence: nothing better will come at a higher temperature
        }
        if (!fails) {
            return attempt;
        }
        attempts.push_back(std::move(attempt));
    }
    // Every temperature failed: the best average among those not too repetitive.
    std::vector<Attempt> pool;
    for (const auto& attempt : attempts) {
        if (attempt.compression_ratio <= _options.compression_ratio_threshold) {
            pool.push_back(attempt);
        }
    }
    // If all were too repetitive, all compete again. On a tie max_element returns the first, so
    // the earlier temperature wins.
    if (pool.empty()) {
        pool = attempts;
    }
    return *std::max_element(pool.begin(), pool.end(), [](const Attempt& a, const Attempt& b) {
        return a.avg_logprob < b.avg_logprob;
    });
}

void Transcriber::run(const LogMel& mel, const std::string& language, Task task,
                      const std::function<void(const std::vector<TimedText>&)>& on_window,
                      std::stop_token cancel) {
    const Tokenizer& tokenizer = _model.tokenizer;
    const auto& special = tokenizer.special();
    std::vector<int> task_prompt{special.sot};
    if (tokenizer.multilingual()) {
        const auto language_token = tokenizer.language_token(language);
        if (!language_token) {
            throw ModelError("The speech model does not know the language \"" + language + "\".");
        }
        task_prompt.push_back(*language_token);
        task_prompt.push_back(task == Task::translate ? special.translate : special.transcribe);
    }
    const int begin = special.timestamp_begin;
    std::vector<int> history;
    std::size_t reset_since = 0;
    std::size_t seek = 0;
    const std::size_t content = mel.content_frames;
    while (seek < content) {
        throw_if_cancelled(cancel);
        const double offset = static_cast<double>(seek) * FRAME_SECONDS;
        const std::size_t size = std::min<std::size_t>(WINDOW_FRAMES, content - seek);
        std::vector<int> prompt;
        if (_options.condition_on_previous_text && history.size() > reset_since) {
            // The inner min keeps the unsigned subtraction from wrapping while history is short.
            // With 500 tokens and reset_since at 100, the prompt starts at 277; with reset_since
            // at 400, it starts there.
            const std::size_t from =
                std::max(reset_since, history.size() - std::min(history.size(), MAX_PREVIOUS));
            prompt.push_back(special.startofprev);
            prompt.insert(prompt.end(), history.begin() + from, history.end());
        }
        const int sot_index = static_cast<int>(prompt.size());
        prompt.insert(prompt.end(), task_prompt.begin(), task_prompt.end());
        const Attempt result = decode_window(encoded(mel, seek, cancel), prompt, sot_index, cancel);

        if (result.no_speech_prob > _options.no_speech_threshold &&
            result.avg_logprob <= _options.log_prob_threshold) {
            seek += size;
            continue;
        }
        const auto& tokens = result.tokens;
        const std::size_t n = tokens.size();
        const bool single_ending = n >= 2 && tokens[n - 2] < begin && tokens[n - 1] >= begin;
        std::vector<std::size_t> cuts;
        for (std::size_t i = 1; i < n; ++i) {
            // Of two stamps in a row, the first closes a piece and the second opens the next. For
            // 0.00 a 2.00 2.00 b 4.00 the cut is at 3, and the single ending adds 6, giving pieces
            // 0 to 2 s and 2 to 4 s.
            if (tokens[i] >= begin && tokens[i - 1] >= begin) {
                cuts.push_back(i);
            }
        }
        std::vector<TimedText> pieces;
        if (!cuts.empty()) {
            if (single_ending) {
                cuts.push_back(n);
            }
            std::size_t last = 0;
            for (const std::size_t cut : cuts) {
                const std::vector<int> slice(tokens.begin() + last, tokens.begin() + cut);
                pieces.push_back({offset + (slice.front() - begin) * STAMP_SECONDS,
                                  offset + (slice.back() - begin) * STAMP_SECONDS, "", slice});
                last = cut;
            }
            if (single_ending) {
                seek += size;
            } else {
                // The tail after the last complete piece is decoded again in the next window.
                seek += std::max<std::size_t>(
                    1, static_cast<std::size_t>(tokens[last - 1] - begin) * FRAMES_PER_STAMP);
            }
        } else {
            // Without a pair of stamps the window is one piece. Its last stamp sets the length,
            // unless that is 0.00 or there is none; then the piece lasts the whole window.
            double duration = static_cast<double>(size) * FRAME_SECONDS;
            for (std::size_t i = n; i-- > 0;) {
                if (tokens[i] >= begin) {
                    if (tokens[i] != begin) {
                        duration = (tokens[i] - begin) * STAMP_SECONDS;
                    }
                    break;
                }
            }
            pieces.push_back({offset, offset + duration, "", tokens});
            seek += size;
        }
        std::vector<TimedText> kept;
        for (auto& piece : pieces) {
            piece.text = tokenizer.decode(piece.tokens);
            // Dropped pieces stay out of history too, so they never prompt a later window.
            if (piece.start == piece.end || strip(piece.text).empty()) {
                continue;
            }
            history.insert(history.end(), piece.tokens.begin(), piece.tokens.end());
            kept.push_back(std::move(piece));
        }
        if (!_options.condition_on_previous_text ||
            result.temperature > _options.prompt_reset_on_temperature) {
            // Set after this window's tokens were added, so they too are left out of later
            // prompts.
            reset_since = history.size();
        }
        if (!kept.empty()) {
            on_window(kept);
        }
    }
}

}  // namespace tarvelo::speech
