// How long the event loop can go without a turn while the screen recorder's live preview
// grabs a 1920x1080 desktop and a real recording of that desktop ticks its clock. A 5 ms
// ticker on the Tk thread records when it gets to run, and the Tk thread's CPU time, which
// a loaded machine's scheduling does not stretch; the same ticker over the shown section
// with nothing running is the baseline. Run under
// xvfb-run -s "-screen 0 1920x1080x24". Prints the longest gaps against the 50 ms budget.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_window.h"
#include "core/settings_keys.h"
#include "event_loop_ticker.h"
#include "gui/frame/screen_host.h"
#include "gui/recorder/recorder_devices.h"
#include "gui/recorder/screen_recorder.h"
#include "platform/folders.h"
#include "platform/x11_windows.h"
#include "tk/interp.h"
#include "tk/pump.h"

namespace {

using namespace tarvelo;
using namespace std::chrono_literals;

constexpr auto LENGTH = 10s;
constexpr double BUDGET_MS = 50;

// The program's desktop pictures, counted.
class CountedPictures : public gui::ScreenPictures {
  public:
    std::atomic<int> grabs{0};

    cv::Mat grab(const std::optional<platform::WindowRect>& box) override {
        cv::Mat picture = _real->grab(box);
        if (!picture.empty()) {
            ++grabs;
        }
        return picture;
    }

  private:
    std::shared_ptr<gui::ScreenPictures> _real = gui::x11_screen_pictures();
};

struct Gaps {
    double wall_ms;  // the longest time between two turns of the event loop
    double busy_ms;  // the most CPU time the Tk thread spent between two turns
};

// Runs the event loop for LENGTH under a fresh ticker.
Gaps longest_gaps(tk::Interp& interp) {
    bench::EventLoopTicker ticker{interp};
    ticker.arm();
    tk::pump_until(
        interp, [] { return false; }, LENGTH);
    ticker.running = false;
    tk::pump_until(
        interp, [] { return false; }, 20ms);
    return {ticker.longest_gap_ms(), ticker.longest_busy_ms()};
}

}  // namespace

int main() {
    const auto screen_size = platform::default_screen();
    if (!screen_size || screen_size->width != 1920 || screen_size->height != 1080) {
        std::fprintf(stderr,
                     "needs a 1920x1080 X display (xvfb-run -s \"-screen 0 1920x1080x24\")\n");
        return 1;
    }
    platform::TempDir home("tarvelo-bench");
    bench::use_as_home(home.path());
    bench::BenchWindow window(home.path());
    tk::Interp& interp = window.interp;
    gui::ScreenHost& host = window.host;
    window.settings.set(core::keys::RECORDINGS_DIR, home.path().string());
    gui::RecorderDevices devices(host, [] { return core::DeviceScanResult{}; });
    auto pictures = std::make_shared<CountedPictures>();
    gui::ScreenRecorderParts parts;
    parts.pictures = pictures;
    gui::ScreenRecorderScreen screen(host, devices, std::move(parts));
    interp.call({"pack", screen.build(".w"), "-fill", "both", "-expand", 1});
    tk::pump_idle(interp);
    screen.shown();
    screen.hidden();  // the baseline: the section as it stands, nothing running
    tk::pump_until(
        interp, [&] { return !devices._devices_loading; }, 10s);
    const Gaps idle = longest_gaps(interp);

    const int grabs_before = pictures->grabs;
    screen.shown();
    interp.call({"event", "generate", screen.screen_rec.rec_btn, "<Button-1>"});
    const bool recording = static_cast<bool>(screen.screen_rec.task);
    const Gaps busy = longest_gaps(interp);
    const std::string clock = interp.call({screen.screen_rec.timer_label, "cget", "-text"});
    const int frames = pictures->grabs - grabs_before;
    screen.hidden();
    interp.call({"event", "generate", screen.screen_rec.stop_btn, "<Button-1>"});
    tk::pump_until(
        interp, [&] { return !screen.screen_rec.task; }, 60s);

    std::printf("1920x1080 desktop, %lld s each way\n", static_cast<long long>(LENGTH.count()));
    std::printf(
        "section shown, nothing running: longest gap %.1f ms, Tk thread busy at most %.1f ms\n",
        idle.wall_ms, idle.busy_ms);
    std::printf(
        "preview (%d desktop grabs) and recording (%s, clock at %s): longest gap %.1f ms, "
        "Tk thread busy at most %.1f ms\n",
        frames, recording ? "recording" : "NOT RECORDING", clock.c_str(), busy.wall_ms,
        busy.busy_ms);
    const std::string failure = window.status.second == "error" ? window.status.first : "";
    if (!failure.empty()) {
        std::printf("recording failed: %s\n", failure.c_str());
    }
    std::printf(
        "budget %.0f ms: longest gap ratio %.2f (baseline %.2f), Tk thread busy ratio %.2f "
        "(baseline %.2f)\n",
        BUDGET_MS, busy.wall_ms / BUDGET_MS, idle.wall_ms / BUDGET_MS, busy.busy_ms / BUDGET_MS,
        idle.busy_ms / BUDGET_MS);
    const bool ok = recording && failure.empty() && frames > 0 && busy.wall_ms < BUDGET_MS;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
