// How long the event loop can go without a turn while the library shows 100 entries whose
// 1280 x 720 thumbnails are in the cache but not yet shrunk, and while one more entry is
// added to the full list. A 5 ms ticker on the Tk thread records when it gets to run. Run
// under xvfb-run. Prints the longest gap of each phase against the 50 ms budget.
//
// Fonts and button faces are made once per program, and the window has made them before
// the library is first shown: a library of one entry is built and dropped first, so the
// figures are the library's own.

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_window.h"
#include "core/history/history_store.h"
#include "event_loop_ticker.h"
#include "gui/frame/screen_host.h"
#include "gui/frame/thumbnail_cache.h"
#include "gui/library/library.h"
#include "platform/folders.h"
#include "tk/interp.h"
#include "tk/pump.h"

namespace {

using namespace tarvelo;
using namespace std::chrono_literals;

constexpr int ENTRIES = 100;
constexpr double BUDGET_MS = 50;

std::string thumbnail_url(int n) {
    return "http://thumbs.invalid/" + std::to_string(n) + ".jpg";
}

// One noisy 1280 x 720 JPEG (noise decodes as slowly as any photo) under the cache name of
// every address, as an earlier run would have left them.
void fill_cache(const std::filesystem::path& dir, int count) {
    std::filesystem::create_directories(dir);
    cv::Mat picture(720, 1280, CV_8UC3);
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(255));
    std::vector<unsigned char> jpeg;
    cv::imencode(".jpg", picture, jpeg);
    for (int n = 0; n < count; ++n) {
        const auto path = dir / gui::ThumbnailCache::cache_file_name(thumbnail_url(n));
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(jpeg.data(), 1, jpeg.size(), file);
        std::fclose(file);
    }
}

core::HistoryEntry entry(int n) {
    return {.title = "Entry " + std::to_string(n),
            .file = "/nowhere/" + std::to_string(n) + ".mp4",
            .format = "MP4 720p HD",
            .size = "12.3 MB",
            .date = "2026-01-02 03:04",
            .thumbnail = thumbnail_url(n),
            .platform = "youtube"};
}

struct Phase {
    bool done;
    double longest_gap_ms;
    double total_ms;
};

// Runs `step` with the ticker going, then turns the loop until `finished` holds.
template <typename Step, typename Finished>
Phase measure(tk::Interp& interp, Step step, Finished finished) {
    bench::EventLoopTicker ticker{interp};
    ticker.arm();
    tk::pump_until(
        interp, [] { return false; }, 30ms);
    const auto start = std::chrono::steady_clock::now();
    step();
    const bool done = tk::pump_until(interp, finished, 60s);
    const auto total = std::chrono::steady_clock::now() - start;
    ticker.running = false;
    tk::pump_until(
        interp, [] { return false; }, 20ms);
    return {done, ticker.longest_gap_ms(),
            std::chrono::duration<double, std::milli>(total).count()};
}

void warm_up(gui::ScreenHost& host, gui::ThumbnailCache& thumbnails) {
    core::HistoryStore history;
    history.download_history.push_back(entry(ENTRIES + 1));
    gui::LibraryScreen screen(host, history, thumbnails);
    host.interp.call({"pack", screen._build_library_section(".w"), "-fill", "both"});
    tk::pump_until(
        host.interp, [&] { return !screen._lib_thumb_photos.empty(); }, 10s);
}

bool report(const char* what, const Phase& phase) {
    std::printf(
        "%s: %s in %.0f ms; longest gap between event-loop turns %.1f ms (budget %.0f ms, "
        "ratio %.2f)\n",
        what, phase.done ? "done" : "DID NOT FINISH", phase.total_ms, phase.longest_gap_ms,
        BUDGET_MS, phase.longest_gap_ms / BUDGET_MS);
    return phase.done && phase.longest_gap_ms < BUDGET_MS;
}

}  // namespace

int main() {
    platform::TempDir home("tarvelo-bench");
    bench::use_as_home(home.path());
    fill_cache(home.path() / "data" / "TarveloPro" / "thumb_cache", ENTRIES + 2);

    bench::BenchWindow window(home.path());
    tk::Interp& interp = window.interp;
    gui::ScreenHost& host = window.host;
    core::HistoryStore history;
    for (int n = 0; n < ENTRIES; ++n) {
        history.download_history.push_back(entry(n));
    }
    gui::ThumbnailCache thumbnails(interp.poster());
    warm_up(host, thumbnails);
    gui::LibraryScreen screen(host, history, thumbnails);
    tk::pump_idle(interp);

    const auto all_shown = [&] {
        return screen._lib_thumb_photos.size() == static_cast<std::size_t>(ENTRIES);
    };
    const Phase shown = measure(
        interp,
        [&] {
            interp.call(
                {"pack", screen._build_library_section(".w"), "-fill", "both", "-expand", 1});
        },
        all_shown);

    const Phase added = measure(
        interp,
        [&] {
            core::DownloadResult result;
            result.title = "Entry " + std::to_string(ENTRIES);
            result.thumbnail = thumbnail_url(ENTRIES);
            result.platform = "youtube";
            history._add_to_history(result);
        },
        [&] {
            return all_shown() && screen._lib_thumb_photos.count(screen.row_paths().back()) == 1;
        });

    const bool shown_ok = report("library of 100 shown", shown);
    const bool added_ok = report("one entry added to the full library", added);
    history.flush();
    return shown_ok && added_ok ? 0 : 1;
}
