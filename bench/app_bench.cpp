// Building the main window with every registered section (the splash excluded), and the
// memory the process holds afterwards, against their budgets. Each new screen keeps
// within them.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/settings.h"
#include "gui/frame/app.h"
#include "platform/folders.h"
#include "tk/interp.h"
#include "tk/pump.h"
#include "tk/scripted_dialogs.h"

namespace {

constexpr double BUDGET_MS = 300.0;
constexpr double BUDGET_MB = 90.0;

// Resident memory of this process in megabytes, from /proc/self/status.
double resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0.0;
}

}  // namespace

int main() {
    using namespace tarvelo;
    platform::TempDir home("tarvelo-bench");
    core::Settings settings(home.path() / "settings.json");
    settings.set("hide_welcome", true);
    tk::Interp interp;
    interp.call({"wm", "withdraw", "."});
    tk::ScriptedDialogs dialogs;

    const double rss_before = resident_mb();
    const auto start = std::chrono::steady_clock::now();
    gui::TarveloApp app(interp, settings, dialogs);
    const auto built = std::chrono::steady_clock::now();
    // Laid out and drawn, as the user first sees it.
    interp.call({"wm", "deiconify", "."});
    tk::pump_idle(interp);
    const auto shown = std::chrono::steady_clock::now();

    const double build_ms = std::chrono::duration<double, std::milli>(built - start).count();
    const double shown_ms = std::chrono::duration<double, std::milli>(shown - start).count();
    const double rss = resident_mb();
    std::printf("sections: %zu\n", app.sections.size());
    std::printf("construction: %.1f ms (%.2f of the %.0f ms budget)\n", build_ms,
                build_ms / BUDGET_MS, BUDGET_MS);
    std::printf("construction and first drawing: %.1f ms (%.2f of the budget)\n", shown_ms,
                shown_ms / BUDGET_MS);
    std::printf("resident memory after: %.1f MB (%.2f of the %.0f MB budget; %.1f MB before)\n",
                rss, rss / BUDGET_MB, BUDGET_MB, rss_before);
    return shown_ms <= BUDGET_MS && rss <= BUDGET_MB ? 0 : 1;
}
