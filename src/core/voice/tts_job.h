#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/voice/voice_client.h"

namespace tarvelo::core::voice {

struct TtsJobRequest {
    std::string text;  // as typed, trimmed
    VoiceChoice choice;
    std::filesystem::path output_folder;  // neither made nor checked beforehand
    std::string time_stamp;               // the local start time as "%Y%m%d_%H%M%S"
};

// How a speech job ended; exactly one per job.
struct SpeechOutcome {
    enum class Kind { done, failed, cancelled };
    Kind kind = Kind::failed;
    std::filesystem::path path;  // done: the MP3 written
    std::string message;         // failed: a sentence (the time-out text on a time-out)
};

// Called once, on the job's worker thread; it must only hand the outcome on (post it
// to the Tk thread).
using SpeechOutcomeHandler = std::function<void(SpeechOutcome)>;

// One text-to-speech job on a worker of its own: the text is cut into chunks
// (tts_split_text), spoken into the first free "tts_<stamp>.mp3", "tts_<stamp>_1.mp3",
// ... of the output folder within the job's time limit, and reported.
class TtsJob {
  public:
    TtsJob(TtsJobRequest request, VoiceClientOptions options, SpeechOutcomeHandler on_outcome);
    TtsJob(const TtsJob&) = delete;
    TtsJob& operator=(const TtsJob&) = delete;
    // Cancels a job still running and waits for its worker.
    ~TtsJob();

    // Any thread; returns at once. The job ends as cancelled unless it has already
    // ended; its socket is closed and its temporary file removed.
    void cancel();

  private:
    void work(TtsJobRequest request, VoiceClientOptions options);

    SpeechOutcomeHandler _on_outcome;
    std::mutex _mutex;
    bool _cancelled = false;
    VoiceClient* _client = nullptr;
    std::thread _worker;
};

}  // namespace tarvelo::core::voice
