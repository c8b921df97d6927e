/*
 * Collects a recogniser's segments in memory, renders them in the requested format and then writes
 * the result, so an exception from recognition or rendering comes before the output path is
 * touched.
 */
#include "core/speech_tools/transcription_job.h"

#include <vector>

#include "core/transcripts/transcript_formats.h"
#include "support/atomic_file.h"

namespace tarvelo::core {

std::optional<std::string> requested_language(const std::string& language) {
    // The match is exact: "auto" gives no language, while "Auto" or "en" is passed on as it
    // stands.
    if (language.empty() || language == "auto") {
        return std::nullopt;
    }
    return language;
}

void run_transcription(const TranscriptionRequest& request, Recognizer& recognizer,
                       const RecognitionProgressSink& on_progress, std::stop_token cancel) {
    std::vector<speech::Segment> segments;
    recognizer.transcribe(
        {.media = request.source,
         .model_size = request.model_size,
         .language = requested_language(request.language)},
        [&segments](const speech::Segment& segment) { segments.push_back(segment); }, on_progress,
        cancel);
    const std::string content = render_transcript(request.format, segments);
    support::write_file_atomically(request.output_path, content);
}

}  // namespace tarvelo::core
