// The webcam screen previewing and recording a 1280x720 camera at 30 fps for eight
// seconds, first without a microphone, then with one: the longest gap between two
// event-loop turns, against 50 ms and against the same window previewing alone in this
// process; without the microphone, the frames in the saved file against the recording's
// wall-clock length × 30, against 0.98; with it, the lengths of the video and the sound.
// Starts its own Xvfb when no display is set.
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "bench_window.h"
#include "core/settings_keys.h"
#include "event_loop_ticker.h"
#include "gui/frame/screen_host.h"
#include "gui/recorder/recorder_devices.h"
#include "gui/webcam/webcam_screen.h"
#include "media_probe.h"
#include "support/child.h"
#include "testkit/files.h"
#include "testkit/temp_dir.h"
#include "tk/interp.h"
#include "tk/pump.h"

namespace {

using namespace tarvelo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double GAP_BUDGET_MS = 50.0;
constexpr double FRAMES_BUDGET = 0.98;
constexpr auto LENGTH = 8s;

// 1280x720 frames at the camera's own pace, a bar moving across them, as a camera
// delivers them: each read waits for the next frame's time.
class SyntheticCamera : public gui::Camera {
  public:
    bool read(cv::Mat& frame) override {
        std::this_thread::sleep_until(_start + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(_count / 30.0)));
        frame = cv::Mat(720, 1280, CV_8UC3, cv::Scalar(60, 40, 20));
        const int x = static_cast<int>(_count * 8 % 1280);
        cv::rectangle(frame, {x, 0, 40, 720}, cv::Scalar(255, 255, 255), cv::FILLED);
        ++_count;
        return true;
    }

  private:
    Clock::time_point _start = Clock::now();
    std::uint64_t _count = 0;
};

// Runs the event loop until `done` holds and returns the longest time it went without
// a turn, in milliseconds.
double longest_gap(tk::Interp& interp, const std::function<bool()>& done) {
    bench::EventLoopTicker ticker{interp};
    ticker.arm();
    tk::pump_until(interp, done, 60s);
    ticker.running = false;
    // Its last timer runs before the ticker goes.
    tk::pump_until(
        interp, [] { return false; }, 20ms);
    return ticker.longest_gap_ms();
}

std::optional<support::Child> start_display() {
    if (std::getenv("DISPLAY") != nullptr) {
        return std::nullopt;
    }
    support::ChildOptions options;
    options.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
    std::optional<support::Child> server(support::Child::spawn(options));
    std::string display;
    while (display.empty() &&
           !server->read_lines_for(
               [&](std::string_view line, support::Stream) { display = ":" + std::string(line); },
               100ms)) {
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    return server;
}

}  // namespace

int main() {
    const auto display = start_display();
    testkit::TempDir home("tarvelo-webcam-bench");
    bench::use_as_home(home.path());
    const std::filesystem::path recordings = home / "recordings";
    std::filesystem::create_directories(recordings);
    bench::BenchWindow window(home.path());
    tk::Interp& interp = window.interp;
    gui::ScreenHost& host = window.host;
    window.settings.set(core::keys::RECORDINGS_DIR, recordings.string());

    gui::RecorderDevices devices(host, [] {
        core::DeviceScanResult result;
        result.video_devices = {{"Synthetic", "v4l2", "/dev/video0"}};
        result.audio_devices = {{"Tone", "lavfi", "sine=frequency=440,arealtime"}};
        return result;
    });
    gui::WebcamParts parts;
    parts.open_camera = [](const core::CaptureDevice&, std::vector<std::string>&) {
        return std::make_unique<SyntheticCamera>();
    };
    gui::WebcamScreen screen(host, devices, std::move(parts));
    interp.call({"pack", screen.build(".w"), "-fill", "both", "-expand", 1});
    screen.shown();
    tk::pump_until(
        interp, [&] { return screen.preview_photo != nullptr; }, 30s);

    const auto preview_until = Clock::now() + 3s;
    const double preview_gap = longest_gap(interp, [&] { return Clock::now() >= preview_until; });
    std::printf("previewing alone: longest gap %.1f ms\n", preview_gap);

    // Without a microphone the video's time starts at once; with one, at its first sound.
    for (const bool with_sound : {false, true}) {
        interp.call({screen.audio_combo, "current", with_sound ? 1 : 0});
        const auto before = testkit::names_in(recordings);
        screen._start_webcam_recording();
        const auto started = Clock::now();
        const double recording_gap =
            longest_gap(interp, [&] { return Clock::now() >= started + LENGTH; });
        screen._stop_webcam_recording();
        const double wall = std::chrono::duration<double>(Clock::now() - started).count();
        const double finishing_gap = longest_gap(interp, [&] { return !screen.finishing(); });
        const auto after = testkit::names_in(recordings);
        if (after.size() != before.size() + 1) {
            std::fprintf(stderr, "the recording was not saved\n");
            return 1;
        }
        const std::filesystem::path file = recordings / after.back();
        std::printf("%s:\n", with_sound ? "with a microphone" : "without a microphone");
        std::printf(
            "  previewing and recording: longest gap %.1f ms (%.2f of the %.0f ms budget; "
            "%.2f of previewing alone)\n",
            recording_gap, recording_gap / GAP_BUDGET_MS, GAP_BUDGET_MS,
            preview_gap > 0 ? recording_gap / preview_gap : 0.0);
        std::printf("  finishing: longest gap %.1f ms (%.2f of the budget)\n", finishing_gap,
                    finishing_gap / GAP_BUDGET_MS);
        const long frames = bench::frames_in(file);
        if (with_sound) {
            std::printf("  video %.2f s, sound %.2f s, recording %.2f s on the wall clock\n",
                        bench::stream_seconds(file, "v:0"), bench::stream_seconds(file, "a:0"),
                        wall);
        } else {
            const double ratio = frames / (wall * gui::WEBCAM_RECORD_FPS);
            std::printf(
                "  frames written: %ld in %.2f s at %d fps = %.3f of the wall clock "
                "(%.3f of the %.2f budget)\n",
                frames, wall, gui::WEBCAM_RECORD_FPS, ratio, ratio / FRAMES_BUDGET, FRAMES_BUDGET);
        }
    }
    return 0;
}
