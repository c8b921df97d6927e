// How long the window stops answering while the tools check waits on a slow yt-dlp
// (3 s to answer --version) and while the update window takes progress texts as fast as
// a staging can send them: the longest gap between two event-loop turns, against 50 ms
// and against the same window left idle in this process.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "core/settings.h"
#include "core/tools/tools_dir.h"
#include "gui/frame/app.h"
#include "gui/frame/maintenance_app.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "tk/interp.h"
#include "tk/pump.h"
#include "tk/scripted_dialogs.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double BUDGET_MS = 50.0;

// Runs the event loop until `done` holds (or 30 s) and returns the longest time between
// two turns, in milliseconds.
double longest_gap(tarvelo::tk::Interp& interp, const std::function<bool()>& done) {
    auto last = Clock::now();
    double longest = 0.0;
    tarvelo::tk::pump_until(
        interp,
        [&] {
            const auto now = Clock::now();
            longest =
                std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            return done();
        },
        30s);
    return longest;
}

void report(const char* what, double gap, double idle) {
    std::printf("%s: longest gap %.1f ms (%.2f of the %.0f ms budget; %.2f of idle's %.1f ms)\n",
                what, gap, gap / BUDGET_MS, BUDGET_MS, idle > 0 ? gap / idle : 0.0, idle);
}

}  // namespace

int main() {
    using namespace tarvelo;
    testkit::TempDir home("tarvelo-maintenance-bench");
    testkit::ScopedEnv home_env("HOME", home.path().string());
    testkit::ScopedEnv data_env("XDG_DATA_HOME", std::nullopt);
    core::Settings settings(home / "settings.json");
    settings.set("hide_welcome", true);

    // A managed yt-dlp that takes 3 s to answer; ffmpeg is the system's.
    const std::filesystem::path ytdlp = core::get_tools_dir() / "yt-dlp";
    testkit::write_file(ytdlp, "#!/bin/sh\nsleep 3\necho 2026.12.01\n");
    std::filesystem::permissions(ytdlp, std::filesystem::perms::owner_all);

    std::atomic<bool> refreshed = false;
    std::atomic<int> texts_sent = 0;
    gui::MaintenanceOptions options;
    options.tools.auto_update_ytdlp = [&](const core::ToolCallbacks&) { refreshed = true; };
    options.updates.download_and_stage_update = [&](const core::UpdateInfo&,
                                                    const core::StageProgressFn& on_progress) {
        for (int i = 0; i < 200000; ++i) {
            on_progress(i % 2 == 0 ? "Descargando actualización... " + std::to_string(i % 100) + "%"
                                   : "Descargando actualización... 12.3 MB");
            ++texts_sent;
        }
        return std::filesystem::path("/staged");
    };
    options.updates.launch_self_update_and_exit = [](const std::filesystem::path&) {
        return false;
    };

    tk::Interp interp;
    tk::ScriptedDialogs dialogs;
    gui::AppOptions app_options;
    app_options.startup_delays = {1h, 1h, 1h};
    gui::AppMaintenance* maintenance = nullptr;
    app_options.maintenance = [&](gui::TarveloApp& app) {
        auto made = std::make_unique<gui::AppMaintenance>(app, std::move(options));
        maintenance = made.get();
        return made;
    };
    gui::TarveloApp app(interp, settings, dialogs, std::move(app_options));
    tk::pump_idle(interp);

    const auto idle_until = Clock::now() + 1s;
    const double idle = longest_gap(interp, [&] { return Clock::now() >= idle_until; });

    const auto check_start = Clock::now();
    maintenance->_check_deps();
    const double check_gap = longest_gap(interp, [&] { return refreshed.load(); });
    const double check_s = std::chrono::duration<double>(Clock::now() - check_start).count();

    core::UpdateInfo info;
    info.available = true;
    info.version = "9.0";
    maintenance->_run_update(info);
    const double window_gap =
        longest_gap(interp, [&] { return !maintenance->update_in_progress(); });

    std::printf("idle window: longest gap %.1f ms\n", idle);
    report("tools check on a 3 s yt-dlp", check_gap, idle);
    std::printf("  (the check took %.1f s)\n", check_s);
    report("update window under a flood of progress texts", window_gap, idle);
    std::printf("  (%d texts sent)\n", texts_sent.load());
    return check_gap <= BUDGET_MS && window_gap <= BUDGET_MS ? 0 : 1;
}
