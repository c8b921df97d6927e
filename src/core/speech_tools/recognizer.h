#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "speech/whisper_model.h"

// What the AI tools use of speech recognition: one narrow call, so tests give a fake.
namespace tarvelo::core {

struct RecognitionRequest {
    std::filesystem::path media;
    std::string model_size;               // "tiny" ... "large-v3"
    std::optional<std::string> language;  // none: the model detects it
    bool translate = false;               // English text from any spoken language
};

// Where a recognition stands: the model's download (bytes of total, total 0 while
// unknown), then the recognition itself, once the model is loaded.
struct RecognitionProgress {
    enum class Stage { downloading, recognizing };
    Stage stage = Stage::recognizing;
    std::uint64_t bytes = 0;
    std::uint64_t total = 0;
    bool operator==(const RecognitionProgress&) const = default;
};

using SegmentSink = std::function<void(const speech::Segment& segment)>;
using RecognitionProgressSink = std::function<void(const RecognitionProgress& progress)>;

class Recognizer {
  public:
    virtual ~Recognizer() = default;

    // Recognises the media's speech with a model of the requested size, handing the
    // segments on in order. Blocks the calling worker (never the Tk thread); both sinks
    // run on it. Throws an exception whose what() is a sentence for the user, or
    // speech::Cancelled once `cancel` is asked.
    virtual void transcribe(const RecognitionRequest& request, const SegmentSink& on_segment,
                            const RecognitionProgressSink& on_progress, std::stop_token cancel) = 0;
};

// The program's recogniser: a new Whisper model of the size for every call (fetched
// into the model store on first use), the media decoded by the ffmpeg the tools
// lookup finds.
class WhisperRecognizer : public Recognizer {
  public:
    explicit WhisperRecognizer(speech::LoadOptions options = {});

    void transcribe(const RecognitionRequest& request, const SegmentSink& on_segment,
                    const RecognitionProgressSink& on_progress, std::stop_token cancel) override;

  private:
    const speech::LoadOptions _options;
};

}  // namespace tarvelo::core
