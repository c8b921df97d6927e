#include "core/voice/speech_file.h"

#include <algorithm>
#include <system_error>

#include "core/fetch/temp_path.h"
#include "core/voice/voice_errors.h"
#include "support/output_file.h"

namespace tarvelo::core::voice {
namespace {

namespace fs = std::filesystem;

// The system's reason at the end of an OutputFile message ("...: Permission denied").
std::string reason_of(std::string_view message) {
    const std::size_t colon = message.rfind(": ");
    return std::string(colon == std::string_view::npos ? message : message.substr(colon + 2));
}

[[noreturn]] void throw_cannot_create(const fs::path& target, const std::exception& error) {
    std::error_code ignored;
    if (!fs::is_directory(target.parent_path(), ignored)) {
        throw VoiceError("The output folder does not exist.");
    }
    throw VoiceError("Could not write to the output folder: " + reason_of(error.what()));
}

}  // namespace

std::chrono::milliseconds job_time_limit(const VoiceLimits& limits, std::size_t chunks) {
    return std::max(limits.job_floor,
                    limits.job_per_chunk * static_cast<std::chrono::milliseconds::rep>(chunks));
}

std::string tts_timeout_message(std::chrono::milliseconds limit) {
    const auto minutes = std::max<long long>(1, (limit.count() + 59'999) / 60'000);
    return "Timeout: la generación tardó más de " + std::to_string(minutes) +
           (minutes == 1 ? " minuto" : " minutos") + ". Intenta con un texto más corto.";
}

fs::path first_free_output_path(const fs::path& folder, std::string_view stem,
                                std::string_view extension) {
    std::string name = std::string(stem) + std::string(extension);
    for (int number = 1;; ++number) {
        std::error_code ignored;
        if (!fs::exists(folder / name, ignored)) {
            return folder / name;
        }
        name = std::string(stem) + "_" + std::to_string(number) + std::string(extension);
    }
}

void speak_chunks_to_file(VoiceClient& client, const std::vector<std::string>& chunks,
                          const VoiceChoice& choice, const fs::path& target,
                          std::chrono::milliseconds time_limit) {
    client.set_deadline(std::chrono::steady_clock::now() + time_limit);
    remove_stale_temporaries(target);
    const TempPath temporary(target);
    std::optional<support::OutputFile> file;
    try {
        file.emplace(temporary.path(), support::OutputFile::Mode::create_new);
    } catch (const std::exception& error) {
        throw_cannot_create(target, error);
    }
    std::size_t audio_bytes = 0;
    const AudioSink sink = [&](std::string_view mp3) {
        try {
            file->write_all(mp3);
        } catch (const std::runtime_error& error) {
            throw VoiceError("Could not write the audio file: " + reason_of(error.what()));
        }
        audio_bytes += mp3.size();
    };
    for (const std::string& chunk : chunks) {
        client.speak(chunk, choice, sink);
    }
    file->close();
    if (audio_bytes == 0) {
        throw VoiceError(NO_AUDIO_MESSAGE);
    }
    std::error_code error;
    fs::rename(temporary.path(), target, error);
    if (error) {
        throw VoiceError("Could not save the audio file: " + error.message());
    }
}

}  // namespace tarvelo::core::voice
