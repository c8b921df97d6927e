// How long the event loop can go without a turn while a download reports progress as
// fast as it can. A fake yt-dlp floods the screen with progress lines; a 5 ms ticker on
// the Tk thread records when it gets to run. Run under xvfb-run. Prints the longest gap
// between ticks against the 50 ms budget.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_window.h"
#include "core/history/history_store.h"
#include "event_loop_ticker.h"
#include "gui/downloader/downloader.h"
#include "gui/frame/screen_host.h"
#include "gui/kit/colors.h"
#include "platform/folders.h"
#include "tk/interp.h"
#include "tk/pump.h"

namespace {

using namespace tarvelo;
using Clock = std::chrono::steady_clock;

constexpr int PROGRESS_LINES = 20000;
constexpr double BUDGET_MS = 50;

}  // namespace

int main() {
    platform::TempDir home("tarvelo-bench");
    bench::use_as_home(home.path());
    setenv("SCREEN_FAKE_DIR", home.path().c_str(), 1);
    const auto tools = home.path() / "data" / "TarveloPro" / "tools";
    std::filesystem::create_directories(tools);
    std::filesystem::create_symlink(TARVELO_TEST_SOURCE_DIR "/fakes/fake_ytdlp_screen.sh",
                                    tools / "yt-dlp");
    std::ofstream(home.path() / "flood") << PROGRESS_LINES;
    std::ofstream(home.path() / "progress") << "";

    bench::BenchWindow window(home.path());
    tk::Interp& interp = window.interp;
    gui::ScreenHost& host = window.host;
    interp.call({"ttk::style", "configure", "Custom.Horizontal.TProgressbar"});
    core::HistoryStore history;
    core::DownloadTaskOptions options;
    options.refresh_ytdlp = [] { return false; };
    gui::DownloaderScreen screen(host, history, options);
    interp.call({"pack", screen._build_downloader_section(".w"), "-fill", "both", "-expand", 1});
    tk::pump_idle(interp);

    gui::DownloadSlot& slot = *screen.slots.at(0);
    interp.call({slot.url_entry, "delete", 0, "end"});
    interp.call({slot.url_entry, "insert", 0, "https://vimeo.com/1"});
    bench::EventLoopTicker ticker{interp};
    ticker.arm();
    const auto start = Clock::now();
    screen._start_download(slot);
    const bool ended = tk::pump_until(
        interp, [&] { return !slot.current_task; }, std::chrono::milliseconds(120000));
    const double total_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ticker.running = false;
    tk::pump_until(
        interp, [] { return false; }, std::chrono::milliseconds(20));

    const double gap = ticker.longest_gap_ms();
    std::printf("download with %d progress lines: %s in %.0f ms, %zu ticks\n", PROGRESS_LINES,
                ended ? "finished" : "DID NOT FINISH", total_ms, ticker.ticks.size());
    std::printf("longest gap between event-loop turns: %.1f ms (budget %.0f ms, ratio %.2f)\n", gap,
                BUDGET_MS, gap / BUDGET_MS);
    return ended && gap < BUDGET_MS ? 0 : 1;
}
