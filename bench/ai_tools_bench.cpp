// The event loop while a transcription runs: a model of the tiny shape transcribes on a
// worker with every engine thread busy, as the transcriber's job does, while the Tk
// thread keeps turning. Prints the longest gap between two turns against its budget and
// against the same loop turning with no work in the process (what the machine's load
// alone costs), then how long a cancel took to end the recognition. Run under xvfb-run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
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
// How long the loop is watched, idle and once the recognition runs; a random model may
// decode a window for minutes, so the recognition is cancelled after that.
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

double milliseconds(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

// Turns the loop on a 1 ms timer, as a busy screen's would, until `finished`; each turn
// calls `on_turn` first. Returns the longest gap between turns: how long the Tk thread
// could not draw or take input.
double longest_gap(
    tarvelo::tk::Interp& interp, const std::function<bool()>& finished,
    const std::function<void()>& on_turn = [] {}) {
    double longest = 0;
    auto last = Clock::now();
    while (!finished()) {
        on_turn();
        bool fired = false;
        interp.after(std::chrono::milliseconds(1), [&fired] { fired = true; });
        tarvelo::tk::pump_until(
            interp, [&] { return fired; }, std::chrono::seconds(10));
        const auto now = Clock::now();
        longest = std::max(longest, milliseconds(now - last));
        last = now;
    }
    return longest;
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
    const auto idle_end = Clock::now() + MEASURE;
    const double idle_ms = longest_gap(interp, [&] { return Clock::now() > idle_end; });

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
    std::thread worker([&] {
        try {
            core::run_transcription(
                request, recognizer,
                [&](const core::RecognitionProgress& progress) {
                    recognizing = progress.stage == core::RecognitionProgress::Stage::recognizing;
                },
                cancel.get_token());
        } catch (const speech::Cancelled&) {
        } catch (const std::exception& error) {
            failure = error.what();
        }
        done = true;
    });
    const auto started = Clock::now();
    std::optional<Clock::time_point> measure_end;
    std::optional<Clock::time_point> cancel_asked;
    const double busy_ms = longest_gap(
        interp, [&] { return done.load(); },
        [&] {
            if (recognizing && !measure_end) {
                measure_end = Clock::now() + MEASURE;
            }
            if (measure_end && !cancel_asked && Clock::now() > *measure_end) {
                cancel.request_stop();
                cancel_asked = Clock::now();
            }
        });
    const auto ended = Clock::now();
    worker.join();
    if (!failure.empty()) {
        std::printf("transcription failed: %s\n", failure.c_str());
        return 1;
    }
    std::printf("recognition with %d engine threads watched for %.1f s\n", load.threads,
                std::chrono::duration<double>(ended - started).count());
    std::printf("longest gap between event-loop turns: %.1f ms (%.2f of the %.0f ms budget)\n",
                busy_ms, busy_ms / BUDGET_MS, BUDGET_MS);
    std::printf("the same loop with no work in the process: %.1f ms (recognition %.2f of it)\n",
                idle_ms, busy_ms / idle_ms);
    if (cancel_asked) {
        std::printf("cancel ended the recognition after %.1f ms\n",
                    milliseconds(ended - *cancel_asked));
    } else {
        std::printf("the recognition ended before the cancel\n");
    }
    return 0;
}
