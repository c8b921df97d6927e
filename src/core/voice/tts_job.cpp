#include "core/voice/tts_job.h"

#include "core/voice/speech_file.h"
#include "core/voice/text_chunks.h"
#include "core/voice/voice_errors.h"

namespace tarvelo::core::voice {

TtsJob::TtsJob(TtsJobRequest request, VoiceClientOptions options, SpeechOutcomeHandler on_outcome)
    : _on_outcome(std::move(on_outcome)),
      _worker([this, request = std::move(request), options = std::move(options)]() mutable {
          work(std::move(request), std::move(options));
      }) {}

TtsJob::~TtsJob() {
    cancel();
    _worker.join();
}

void TtsJob::cancel() {
    std::lock_guard lock(_mutex);
    _cancelled = true;
    if (_client) {
        _client->cancel();
    }
}

void TtsJob::work(TtsJobRequest request, VoiceClientOptions options) {
    const support::Logger log("voice");
    const auto chunks = tts_split_text(request.text);
    const auto limit = job_time_limit(options.limits, chunks.size());
    log.info("speaking " + std::to_string(request.text.size()) + " bytes in " +
                 std::to_string(chunks.size()) + " chunks within " +
                 std::to_string(limit.count() / 1000) + " s",
             options.job);
    SpeechOutcome outcome;
    try {
        VoiceClient client(std::move(options));
        {
            std::lock_guard lock(_mutex);
            _client = &client;
            if (_cancelled) {
                client.cancel();
            }
        }
        struct Forget {
            TtsJob& job;
            ~Forget() {
                std::lock_guard lock(job._mutex);
                job._client = nullptr;
            }
        } forget{*this};
        const auto target =
            first_free_output_path(request.output_folder, "tts_" + request.time_stamp, ".mp3");
        speak_chunks_to_file(client, chunks, request.choice, target, limit);
        outcome.kind = SpeechOutcome::Kind::done;
        outcome.path = target;
    } catch (const VoiceCancelled&) {
        outcome.kind = SpeechOutcome::Kind::cancelled;
    } catch (const VoiceTimeout&) {
        outcome.message = tts_timeout_message(limit);
    } catch (const std::exception& error) {
        outcome.message = error.what();
    }
    _on_outcome(std::move(outcome));
}

}  // namespace tarvelo::core::voice
