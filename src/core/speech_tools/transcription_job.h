#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

#include "core/speech_tools/recognizer.h"

namespace tarvelo::core {

// One transcription as the screen took it when it started.
struct TranscriptionRequest {
    std::filesystem::path source;
    std::string model_size;
    std::string language;  // "auto" or empty: detected
    std::string format;    // "srt", "vtt", "txt" or "json"
    std::filesystem::path output_path;
};

// Recognises the source and writes the whole transcript to the output path in one
// step, replacing a file of that name; a failure on the way leaves that file as it
// was. Blocks the calling worker; throws what the recogniser throws, or
// std::runtime_error when the file cannot be written.
void run_transcription(const TranscriptionRequest& request, Recognizer& recognizer,
                       const RecognitionProgressSink& on_progress, std::stop_token cancel);

// The language to ask the recogniser for: none for "auto" and empty.
std::optional<std::string> requested_language(const std::string& language);

}  // namespace tarvelo::core
