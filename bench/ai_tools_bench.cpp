// The event loop while a transcription runs: a model of the tiny shape transcribes on a
// worker with every engine thread busy, as the transcriber's job does, while the Tk
// thread keeps turning. Prints the longest gap between two turns against its budget.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

#include "core/speech_tools/transcription_job.h"
#include "platform/folders.h"
#include "speech/errors.h"
#include "support/child.h"
#include "tk/interp.h"
#include "tk/pump.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double BUDGET_MS = 50.0;
// How long the loop is watched once the recognition runs.
constexpr auto MEASURE = std::chrono::seconds(10);

void run_or_throw(std::vector<std::string> argv, const char* what) {
    tarvelo::support::ChildOptions options;
    options.argv = std::move(argv);
    options.time_limit = std::chrono::minutes(5);
    const auto result = tarvelo::support::run(options);
    if (!result.exit.succeeded()) {
        throw std::runtime_error(std::string(what) + ": " + result.err);
    }
}

}  // namespace

int main() {
    using namespace tarvelo;
    platform::TempDir dir("tarvelo-ai-bench");
    const auto model = dir.path() / "model";
    const auto clip = dir.path() / "clip.wav";
    run_or_throw(
        {"/usr/bin/python3", std::string(TARVELO_TEST_SOURCE_DIR) + "/speech/make_model.py",
         model.string(), "--shape", "tiny", "--script", "speech"},
        "make_model.py");
    run_or_throw({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                  "aevalsrc=0.3*sin(2*PI*440*t):s=16000:d=5", clip.string()},
                 "ffmpeg");

    tk::Interp interp;
    interp.call({"wm", "withdraw", "."});
    speech::LoadOptions load;
    load.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    core::WhisperRecognizer recognizer(load);
    core::TranscriptionRequest request{.source = clip,
                                       .model_size = model.string(),
                                       .language = "en",
                                       .format = "srt",
                                       .output_path = dir.path() / "clip.srt"};

    std::atomic<bool> done = false;
    std::atomic<bool> recognizing = false;
    std::string failure;
    std::stop_source cancel;
    const auto started = Clock::now();
    std::thread worker([&] {
        try {
            core::run_transcription(
                request, recognizer,
                [&](const core::RecognitionProgress& progress) {
                    recognizing = progress.stage == core::RecognitionProgress::Stage::recognizing;
                },
                cancel.get_token());
        } catch (const speech::Cancelled&) {
            // The measure is taken: a random model may decode for long.
        } catch (const std::exception& error) {
            failure = error.what();
        }
        done = true;
    });
    // The loop turns on a 1 ms timer, as a busy screen's would: the gap is how long the
    // Tk thread could not draw or take input.
    double longest_ms = 0;
    auto last = Clock::now();
    long turns = 0;
    std::optional<Clock::time_point> measure_end;
    while (!done) {
        if (recognizing && !measure_end) {
            measure_end = Clock::now() + MEASURE;
        }
        if (measure_end && Clock::now() > *measure_end) {
            cancel.request_stop();
        }
        bool fired = false;
        interp.after(std::chrono::milliseconds(1), [&fired] { fired = true; });
        tk::pump_until(
            interp, [&] { return fired; }, std::chrono::seconds(10));
        const auto now = Clock::now();
        longest_ms =
            std::max(longest_ms, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        ++turns;
    }
    worker.join();
    const double total_s = std::chrono::duration<double>(Clock::now() - started).count();
    if (!failure.empty()) {
        std::printf("transcription failed: %s\n", failure.c_str());
        return 1;
    }
    std::printf("recognition with %d engine threads watched for %.1f s: %ld loop turns\n",
                load.threads, total_s, turns);
    std::printf("longest gap between event-loop turns: %.1f ms (%.2f of the %.0f ms budget)\n",
                longest_ms, longest_ms / BUDGET_MS, BUDGET_MS);
    return 0;
}
