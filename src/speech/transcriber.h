#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "speech/log_mel.h"
#include "speech/model_loader.h"

namespace tarvelo::speech {

enum class Task { transcribe, translate };

// The decoding settings; the defaults are the ones the published models are used with.
struct DecodeOptions {
    int beam_size = 5;
    int best_of = 5;
    double patience = 1.0;
    std::vector<double> temperatures{0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
    double compression_ratio_threshold = 2.4;
    double log_prob_threshold = -1.0;
    double no_speech_threshold = 0.6;
    bool condition_on_previous_text = true;
    double prompt_reset_on_temperature = 0.5;
    int max_new_tokens = 224;  // per window, which bounds any repetition
    std::uint64_t seed = 0;    // of the sampling at higher temperatures
};

struct TimedText {
    double start = 0;  // seconds from the beginning of the media
    double end = 0;
    std::string text;
    std::vector<int> tokens;  // time stamps included
};

struct DetectedLanguage {
    std::string code;
    double probability = 0;
};

// The zlib compression ratio of a text: its UTF-8 length over its compressed length.
double compression_ratio(const std::string& text);

// The window loop: language detection, decoding with temperature fallback, the
// no-speech skip, splitting at time stamp pairs, and conditioning on earlier text.
class Transcriber {
  public:
    Transcriber(const LoadedModel& model, DecodeOptions options);

    // The language of the first window: the softmax over the language tokens alone.
    // Throws Cancelled.
    DetectedLanguage detect_language(const LogMel& mel, std::stop_token cancel);

    // Transcribes (or translates into English) window by window; on_window receives
    // the kept segments of each window as soon as it is done. Throws Cancelled.
    void run(const LogMel& mel, const std::string& language, Task task,
             const std::function<void(const std::vector<TimedText>&)>& on_window,
             std::stop_token cancel);

  private:
    struct Attempt;
    Attempt decode_window(const std::vector<float>& audio, const std::vector<int>& prompt,
                          int sot_index, const std::stop_token& cancel);
    const std::vector<float>& encoded(const LogMel& mel, std::size_t seek,
                                      const std::stop_token& cancel);

    const LoadedModel& _model;
    DecodeOptions _options;
    std::size_t _encoded_seek = SIZE_MAX;
    std::vector<float> _encoded;
};

}  // namespace tarvelo::speech
