/*
 * Turns one recognition request into a model load followed by a transcription, both on the calling
 * thread and under the same stop token. Either stage ends the call by throwing, and the model
 * lasts only for that call.
 */
#include "core/speech_tools/recognizer.h"

#include "core/tools/tool_lookup.h"

namespace tarvelo::core {

WhisperRecognizer::WhisperRecognizer(speech::LoadOptions options) : _options(std::move(options)) {}

void WhisperRecognizer::transcribe(const RecognitionRequest& request, const SegmentSink& on_segment,
                                   const RecognitionProgressSink& on_progress,
                                   std::stop_token cancel) {
    const auto model = speech::WhisperModel::load(
        request.model_size, _options,
        [&](std::uint64_t bytes, std::uint64_t total) {
            on_progress({RecognitionProgress::Stage::downloading, bytes, total});
        },
        cancel);
    // Reported only once load has returned, so a failed or cancelled load never shows as
    // recognising.
    on_progress({RecognitionProgress::Stage::recognizing});
    speech::TranscribeOptions options;
    options.language = request.language;
    options.task = request.translate ? speech::Task::translate : speech::Task::transcribe;
    options.ffmpeg = get_ffmpeg_path();
    model.transcribe(request.media, options, on_segment, cancel);
}

}  // namespace tarvelo::core
