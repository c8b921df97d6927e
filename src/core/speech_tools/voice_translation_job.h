#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "core/speech_tools/recognizer.h"
#include "core/speech_tools/speech_synth.h"

namespace tarvelo::core {

// One finished recording of the voice translator, with the choices in effect when it
// ended.
struct VoiceTranslationRequest {
    std::filesystem::path recording;
    bool translate = false;  // English text; else the text in the spoken language
    std::string language;    // "auto" or empty: detected
    std::string model_size;
    bool gen_audio = false;  // also speak the English text into mp3_path
    std::string voice_id;
    std::filesystem::path txt_path;
    std::filesystem::path mp3_path;
};

// The spoken output failed after the text was saved.
struct AudioFailure {
    std::string message;
    // Set when the whole job's time limit ran out: the limit.
    std::optional<std::chrono::milliseconds> time_limit;
};

struct VoiceTranslationResult {
    std::string text;  // as saved in txt_path
    std::optional<AudioFailure> audio_failure;
};

struct VoiceTranslationEvents {
    RecognitionProgressSink on_progress;
    std::function<void()> on_speaking;  // before the spoken output starts
};

// The recording held no speech; nothing was written.
class NoSpeechError : public std::runtime_error {
  public:
    NoSpeechError() : std::runtime_error("No speech was recognised in the recording.") {}
};

// Recognises the recording, saves the text (the segments' texts trimmed, joined with
// one blank, trimmed; CR LF inside, no final line end) to txt_path in one step, and
// with gen_audio speaks it in chunks into mp3_path. The recording is removed whatever
// happens. Blocks the calling worker; both events run on it. Throws NoSpeechError,
// what the recogniser throws, or std::runtime_error when the text cannot be written; a
// failure of the spoken output comes back in the result, since the text is saved by then.
// Cancelling throws speech::Cancelled or voice::VoiceCancelled.
VoiceTranslationResult run_voice_translation(const VoiceTranslationRequest& request,
                                             Recognizer& recognizer, SpeechSynth& synth,
                                             const VoiceTranslationEvents& events,
                                             std::stop_token cancel);

}  // namespace tarvelo::core
