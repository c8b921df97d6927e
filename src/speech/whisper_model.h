#pragma once

// The speech recogniser: Whisper models run by our own engine on the CPU.
//
//   auto model = speech::WhisperModel::load("base", {}, on_download, stop);
//   const auto info = model.transcribe("talk.mp4", {.ffmpeg = ffmpeg_path},
//       [](const speech::Segment& segment) { ... }, stop);
//
// Both calls block the calling thread (never the Tk thread) and may be cancelled through
// the stop token. Failures throw one of three types, each with a sentence for the user:
// ModelError (the model could not be fetched, verified or read), MediaError (the media
// file could not be read or has no sound) and Cancelled.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "speech/errors.h"
#include "speech/model_store.h"
#include "speech/transcriber.h"
#include "speech/weights.h"

namespace tarvelo::speech {

struct LoadOptions {
    Compute compute = Compute::int8;
    // Threads of the numeric work; 0 means min(4, cores).
    int threads = 0;
    // Where sizes are kept and fetched from; the defaults are the user's cache folder
    // and the build's hub.
    StoreOptions store = {};
};

struct TranscribeOptions {
    // A language code ("es"); none means the model detects it on the first 30 s.
    std::optional<std::string> language = std::nullopt;
    Task task = Task::transcribe;  // translate: English text from any language
    // The ffmpeg that decodes the media: a path, or a name looked up in PATH.
    std::filesystem::path ffmpeg = "ffmpeg";
    // Everything else keeps the defaults the models are published with.
    DecodeOptions decoding = {};
};

// One stretch of speech, times in seconds from the start of the media. The text is the
// model's own, usually with a leading space.
struct Segment {
    double start = 0;
    double end = 0;
    std::string text;
};

struct TranscriptionInfo {
    std::string language;
    double language_probability = 0;  // 1 when the caller named the language
    double duration = 0;              // of the media's sound, seconds
};

class WhisperModel {
  public:
    // `size_or_folder`: one of "tiny", "base", "small", "medium", "large-v3" (fetched
    // into the store on first use), or the path of a model folder. on_progress gets
    // (bytes, total) of a download, on this thread.
    static WhisperModel load(const std::string& size_or_folder, const LoadOptions& options = {},
                             const DownloadProgress& on_progress = {}, std::stop_token cancel = {});

    WhisperModel(WhisperModel&&) noexcept;
    WhisperModel& operator=(WhisperModel&&) noexcept;
    ~WhisperModel();

    // Recognises the speech of a media file; on_segment gets the segments in order,
    // window by window, as soon as each window is done.
    TranscriptionInfo transcribe(const std::filesystem::path& media,
                                 const TranscribeOptions& options,
                                 const std::function<void(const Segment&)>& on_segment,
                                 std::stop_token cancel = {}) const;

  private:
    struct Loaded;
    explicit WhisperModel(std::unique_ptr<Loaded> loaded);
    std::unique_ptr<Loaded> _loaded;
};

// min(4, the number of cores).
int default_threads();

}  // namespace tarvelo::speech
