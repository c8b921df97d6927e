// How long the event loop can go without a turn on the playlist screen: while a listing
// of 2,000 entries is shown, and while a fake yt-dlp floods a run of three entries with
// progress lines. A 5 ms ticker on the Tk thread records when it gets to run. Run under
// xvfb-run. Prints the longest gap of each against the 50 ms budget.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench_window.h"
#include "event_loop_ticker.h"
#include "gui/frame/screen_host.h"
#include "gui/playlist/playlist_screen.h"
#include "platform/folders.h"
#include "tk/interp.h"
#include "tk/pump.h"

namespace {

using namespace tarvelo;

constexpr int ENTRIES = 2000;
constexpr int PROGRESS_LINES = 20000;
constexpr int RUN_ENTRIES = 3;
constexpr double BUDGET_MS = 50;

// The longest gap while `work` is started and runs until `done`.
double longest_gap(tk::Interp& interp, const std::function<void()>& work,
                   const std::function<bool()>& done, bool& finished) {
    bench::EventLoopTicker ticker{interp};
    ticker.arm();
    work();
    finished = tk::pump_until(interp, done, std::chrono::milliseconds(120000));
    ticker.running = false;
    tk::pump_until(
        interp, [] { return false; }, std::chrono::milliseconds(20));
    return ticker.longest_gap_ms();
}

}  // namespace

int main() {
    platform::TempDir home("tarvelo-bench");
    bench::use_as_home(home.path());
    const auto canned = home.path() / "canned";
    std::filesystem::create_directories(canned);
    setenv("FAKE_YTDLP_DIR", canned.c_str(), 1);
    const auto tools = home.path() / "data" / "TarveloPro" / "tools";
    std::filesystem::create_directories(tools);
    std::filesystem::create_symlink(TARVELO_TEST_SOURCE_DIR "/fakes/fake_ytdlp_canned.sh",
                                    tools / "yt-dlp");
    {
        std::ofstream listing(canned / "stdout.1");
        for (int i = 1; i <= ENTRIES; ++i) {
            listing << R"({"url": "https://clips.example/)" << i << R"(", "title": "Clip )" << i
                    << R"(", "duration": )" << 60 + i << "}\n";
        }
        std::ofstream progress(canned / "stdout");
        for (int i = 0; i < PROGRESS_LINES; ++i) {
            progress << "[download]  " << (i % 1000) / 10.0
                     << "% of 10.00MiB at 1.00MiB/s ETA 00:05\n";
        }
    }

    bench::BenchWindow window(home.path());
    tk::Interp& interp = window.interp;
    gui::ScreenHost& host = window.host;
    interp.call({"ttk::style", "configure", "Custom.Horizontal.TProgressbar"});
    gui::PlaylistScreen screen(host);
    interp.call({"pack", screen.build(".w"), "-fill", "both", "-expand", 1});
    tk::pump_idle(interp);

    bool listed = false;
    screen._pl_url_var->set("https://list.example/feed");
    const double listing_gap = longest_gap(
        interp, [&] { screen._pl_fetch_playlist(); },
        [&] { return !screen._pl_fetching && !screen._pl_building_rows(); }, listed);
    listed = listed && screen._pl_videos.size() == ENTRIES;

    bool ran = false;
    screen._pl_toggle_all(false);
    for (int i = 0; i < RUN_ENTRIES; ++i) {
        screen._pl_checkboxes[static_cast<std::size_t>(i)].first->set(1);
    }
    const double run_gap = longest_gap(
        interp, [&] { screen._pl_download_selected(); }, [&] { return !screen._pl_downloading; },
        ran);

    std::printf("listing of %d entries: %s; longest gap %.1f ms (budget %.0f ms, ratio %.2f)\n",
                ENTRIES, listed ? "shown" : "NOT SHOWN", listing_gap, BUDGET_MS,
                listing_gap / BUDGET_MS);
    std::printf("run of %d entries, %d progress lines each: %s; longest gap %.1f ms (ratio %.2f)\n",
                RUN_ENTRIES, PROGRESS_LINES, ran ? "finished" : "DID NOT FINISH", run_gap,
                run_gap / BUDGET_MS);
    return listed && ran && listing_gap < BUDGET_MS && run_gap < BUDGET_MS ? 0 : 1;
}
