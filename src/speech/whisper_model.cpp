/*
 * Finds and loads a speech model, then turns media files into timed text with it. A transcription
 * first decodes the sound into a mel spectrogram, which needs no lock, then takes the process-wide
 * compute lock for language detection and the window loop. Finished segments reach the caller
 * through a callback on the way, and the language and duration are returned at the end.
 */
#include "speech/whisper_model.h"

#include <omp.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "speech/audio.h"
#include "speech/kernels.h"
#include "speech/log_mel.h"
#include "speech/model_loader.h"
#include "speech/model_sources.h"
#include "speech/team.h"
#include "support/log.h"
#include "support/thread_priority.h"

namespace tarvelo::speech {
namespace {

// OpenBLAS and oneDNN keep one set of threads for the process: two transcriptions at
// once take turns instead of entering them together.
std::mutex& compute_lock() {
    static std::mutex lock;
    return lock;
}

// The calling thread's OpenMP team (which oneDNN uses) and the engine's own team at
// `threads`, each member at the lower priority; OpenMP's members inherit it from the
// caller only, so each is asked once here.
void prepare_threads(int threads) {
    set_compute_threads(threads);
#pragma omp parallel num_threads(threads)
    {
        // Member 0 is the calling thread itself, which is left out here.
        if (omp_get_thread_num() != 0) {
            support::lower_thread_priority(COMPUTE_NICE);
        }
    }
}

}  // namespace

int default_threads() {
    // hardware_concurrency may return 0 when the count is unknown; that becomes 1. Twelve cores
    // give 4 threads, two give 2.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::min(4u, cores));
}

// Kept behind a pointer, so moving a WhisperModel leaves the loaded model at its address.
struct WhisperModel::Loaded {
    LoadedModel model;
    int threads;
};

// These members are defined here because unique_ptr can destroy Loaded only where the type is
// complete.
WhisperModel::WhisperModel(std::unique_ptr<Loaded> loaded) : _loaded(std::move(loaded)) {}
WhisperModel::WhisperModel(WhisperModel&&) noexcept = default;
WhisperModel& WhisperModel::operator=(WhisperModel&&) noexcept = default;
WhisperModel::~WhisperModel() = default;

WhisperModel WhisperModel::load(const std::string& size_or_folder, const LoadOptions& options,
                                const DownloadProgress& on_progress, std::stop_token cancel) {
    std::filesystem::path folder = size_or_folder;
    // A known model name wins over a folder of the same name in the working directory.
    if (find_model_source(size_or_folder)) {
        folder = ModelStore(options.store).ensure(size_or_folder, on_progress, cancel);
    } else if (!std::filesystem::is_directory(folder)) {
        throw ModelError("There is no speech model named \"" + size_or_folder + "\".");
    }
    // The last point at which loading can be cancelled: load_model_folder takes no stop token.
    throw_if_cancelled(cancel);
    auto loaded =
        std::make_unique<Loaded>(Loaded{load_model_folder(folder, options.compute),
                                        options.threads > 0 ? options.threads : default_threads()});
    support::Logger("speech").info("loaded the speech model in " + folder.string());
    return WhisperModel(std::move(loaded));
}

TranscriptionInfo WhisperModel::transcribe(const std::filesystem::path& media,
                                           const TranscribeOptions& options,
                                           const std::function<void(const Segment&)>& on_segment,
                                           std::stop_token cancel) const {
    const LoadedModel& model = _loaded->model;
    LogMelBuilder builder(model.weights.n_mels);
    decode_audio(
        options.ffmpeg, media, [&](std::span<const float> samples) { builder.push(samples); },
        cancel);
    TranscriptionInfo info;
    info.duration = static_cast<double>(builder.samples()) / SAMPLE_RATE;
    const LogMel mel = builder.finish();

    // Held until the return, so on_segment runs under it: a slow callback delays other
    // transcriptions, and one that calls transcribe on the same thread would lock this mutex
    // twice.
    std::lock_guard lock(compute_lock());
    // Repeated for each call, since the OpenMP team belongs to the calling thread, which may be a
    // different one each time.
    prepare_threads(_loaded->threads);
    Transcriber transcriber(model, options.decoding);
    if (options.language) {
        info.language = *options.language;
        info.language_probability = 1;
    } else if (!model.tokenizer.multilingual()) {
        // A model that is not multilingual needs no detection, so its probability is 1 as well.
        info.language = "en";
        info.language_probability = 1;
    } else {
        const auto detected = transcriber.detect_language(mel, cancel);
        info.language = detected.code;
        info.language_probability = detected.probability;
    }
    transcriber.run(
        mel, info.language, options.task,
        [&](const std::vector<TimedText>& pieces) {
            for (const auto& piece : pieces) {
                on_segment({piece.start, piece.end, piece.text});
            }
        },
        cancel);
    return info;
}

}  // namespace tarvelo::speech
