/*
 * Takes a recording through recognition, a text file and, on request, spoken output, in that order
 * on one thread. Failures up to the saved text leave as exceptions; later ones from the voice
 * service become part of the result, except cancelling, which is still thrown. A scope guard
 * covers the recording on each of these ways out.
 */
#include "core/speech_tools/voice_translation_job.h"

#include <system_error>

#include "core/speech_tools/transcription_job.h"
#include "core/transcripts/transcript_formats.h"
#include "core/voice/text_chunks.h"
#include "core/voice/voice_errors.h"
#include "support/atomic_file.h"

namespace tarvelo::core {

namespace {

struct RemoveOnExit {
    // Holds a reference, so the path must outlive the guard.
    const std::filesystem::path& path;
    ~RemoveOnExit() {
        std::error_code ignored;
        // The overload with an error code is used because an exception leaving a destructor would
        // end the program.
        std::filesystem::remove(path, ignored);
    }
};

std::optional<AudioFailure> speak(const VoiceTranslationRequest& request, const std::string& text,
                                  SpeechSynth& synth, std::stop_token cancel) {
    const auto chunks = voice::tts_split_text(text);
    const auto limit = synth.time_limit(chunks.size());
    const auto start = std::chrono::steady_clock::now();
    try {
        synth.speak_to_file(chunks, request.voice_id, request.mp3_path, cancel);
    } catch (const voice::VoiceTimeout& error) {
        // A stalled connection times out on its own limit, with its own sentence.
        const bool whole_job = std::chrono::steady_clock::now() - start >= limit;
        // With a limit of 60 s, a timeout after 20 s carries only its message; one after 60 s
        // carries the limit too.
        return AudioFailure{error.what(), whole_job ? std::optional(limit) : std::nullopt};
    } catch (const voice::VoiceCancelled&) {
        // Caught ahead of the general handler, so that cancelling is not returned as an audio
        // failure.
        throw;
    } catch (const std::exception& error) {
        return AudioFailure{error.what(), std::nullopt};
    }
    return std::nullopt;
}

}  // namespace

VoiceTranslationResult run_voice_translation(const VoiceTranslationRequest& request,
                                             Recognizer& recognizer, SpeechSynth& synth,
                                             const VoiceTranslationEvents& events,
                                             std::stop_token cancel) {
    const RemoveOnExit remove_recording{request.recording};
    std::string joined;
    // Marks the first segment, which gets no blank before it: "Hi", "" and "you" grow as "Hi", "Hi
    // " and "Hi  you".
    bool first = true;
    recognizer.transcribe(
        {.media = request.recording,
         .model_size = request.model_size,
         .language = requested_language(request.language),
         .translate = request.translate},
        [&](const speech::Segment& segment) {
            // A blank segment still takes its place: two blanks stand around it.
            joined += (first ? "" : " ") + voice::strip_white_space(segment.text);
            first = false;
        },
        events.on_progress, cancel);
    VoiceTranslationResult result;
    result.text = voice::strip_white_space(joined);
    // Checked before the write, so a silent recording leaves an existing text file alone.
    if (result.text.empty()) {
        throw NoSpeechError();
    }
    support::write_file_atomically(request.txt_path, with_crlf(result.text));
    if (request.gen_audio) {
        if (events.on_speaking) {
            events.on_speaking();
        }
        result.audio_failure = speak(request, result.text, synth, cancel);
    }
    return result;
}

}  // namespace tarvelo::core
