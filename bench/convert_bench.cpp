// The media tools' overhead: a 1080p clip (60 s unless an argument gives the seconds)
// converted to MP4 and made into a GIF through the screens' jobs, and the same ffmpeg
// command lines run bare, in one run. Prints each time ratio against the 1.03 budget and
// the longest gap between event-loop turns during the screens' runs against 50 ms, with
// when it came and whether the Tk thread spent it working or waiting for a processor. The
// clip is made at the start and removed at the end. Run under xvfb-run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_window.h"
#include "core/media/conversion.h"
#include "core/media/gif_generation.h"
#include "core/tools/tool_lookup.h"
#include "event_loop_ticker.h"
#include "gui/converter/converter_screen.h"
#include "gui/frame/screen_host.h"
#include "gui/gif/gif_screen.h"
#include "platform/folders.h"
#include "support/child.h"
#include "tk/interp.h"
#include "tk/pump.h"

namespace {

using namespace tarvelo;
namespace fs = std::filesystem;
namespace media = core::media;
using Clock = std::chrono::steady_clock;

constexpr double RATIO_BUDGET = 1.03;
constexpr double GAP_BUDGET_MS = 50;
constexpr std::chrono::milliseconds LIMIT{30 * 60 * 1000};
// Each way runs this often, alternating, and its fastest run counts: the machine's other
// work weighs on both alike.
constexpr int ROUNDS = 2;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool run_bare(const std::vector<std::string>& argv) {
    support::ChildOptions options;
    options.argv = argv;
    options.merge_stderr = true;
    return support::run(options).exit.succeeded();
}

// Runs `start` and pumps the event loop until `running` turns false; the time it took.
double run_screen(tk::Interp& interp, bench::EventLoopTicker& ticker,
                  const std::function<void()>& start, const std::function<bool()>& running) {
    const auto begin = Clock::now();
    // The start's own work on the Tk thread counts as a gap too.
    ticker.tick();
    start();
    tk::pump_until(
        interp, [&] { return !running(); }, LIMIT);
    const double took = ms_since(begin);
    ticker.running = false;
    tk::pump_until(
        interp, [] { return false; }, std::chrono::milliseconds(20));
    return took;
}

// The longest gap of the screen's rounds, and when it began in its round.
struct Gap {
    double ms = 0;
    double at_ms = 0;
    bench::EventLoopTicker::Account account;

    void take(const bench::EventLoopTicker& ticker) {
        if (ticker.longest_gap_ms() > ms) {
            ms = ticker.longest_gap_ms();
            at_ms = ticker.longest_gap_start_ms();
            account = ticker.longest_gap_account_ms();
        }
    }
};

bool report(const char* what, double screen_ms, double bare_ms, Gap gap) {
    const double ratio = screen_ms / bare_ms;
    std::fflush(stdout);
    std::printf(
        "%s: screen %.0f ms, bare %.0f ms, ratio %.3f (budget %.2f); longest gap "
        "between event-loop turns %.1f ms (budget %.0f ms), %.1f s into its run; in it the "
        "Tk thread ran %llu ms and waited %llu ms for a processor\n",
        what, screen_ms, bare_ms, ratio, RATIO_BUDGET, gap.ms, GAP_BUDGET_MS, gap.at_ms / 1000,
        gap.account.running, gap.account.waiting);
    std::fflush(stdout);
    return ratio <= RATIO_BUDGET && gap.ms < GAP_BUDGET_MS;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    platform::TempDir home("tarvelo-convert-bench");
    bench::use_as_home(home.path());
    const fs::path clip = home.path() / "clip 1080p.mp4";
    const std::string length = std::to_string(seconds);
    if (!run_bare({"ffmpeg",
                   "-nostdin",
                   "-v",
                   "error",
                   "-y",
                   "-f",
                   "lavfi",
                   "-i",
                   "testsrc2=size=1920x1080:rate=30:duration=" + length,
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=frequency=440:duration=" + length,
                   "-c:v",
                   "libx264",
                   "-preset",
                   "ultrafast",
                   "-pix_fmt",
                   "yuv420p",
                   "file:" + clip.string()})) {
        std::printf("could not make the clip\n");
        return 1;
    }
    const fs::path bare_dir = home.path() / "bare";
    fs::create_directories(bare_dir);
    const std::string ffmpeg = core::get_ffmpeg_path();

    bench::BenchWindow window(home.path());
    tk::Interp& interp = window.interp;
    gui::ScreenHost& host = window.host;

    bool within = true;
    {
        const media::ConversionSettings mp4{};
        gui::ConverterScreen screen(host);
        interp.call({"pack", screen.build(".w"), "-fill", "both", "-expand", 1});
        tk::pump_idle(interp);
        screen._conv_file_path = clip;
        screen._conv_duration_total = seconds;
        double bare_ms = 1e12;
        double screen_ms = 1e12;
        Gap gap;
        for (int round = 0; round < ROUNDS; ++round) {
            const fs::path output = bare_dir / "clip.mp4";
            fs::remove(output);
            const auto begin = Clock::now();
            run_bare(media::conversion_command(ffmpeg, mp4, clip, output));
            bare_ms = std::min(bare_ms, ms_since(begin));
            bench::EventLoopTicker ticker{interp};
            ticker.arm();
            screen_ms = std::min(screen_ms, run_screen(
                                                interp, ticker, [&] { screen._conv_start(); },
                                                [&] { return screen._conv_converting(); }));
            gap.take(ticker);
        }
        within &= report("convert to MP4", screen_ms, bare_ms, gap);
    }
    {
        const media::GifSettings gif{0, static_cast<double>(seconds), 12, 480};
        const fs::path palette = bare_dir / "palette.png";
        gui::GifScreen screen(host);
        interp.call({"pack", screen.build(".w"), "-fill", "both", "-expand", 1});
        tk::pump_idle(interp);
        screen._gif_file_path = clip;
        screen._gif_start->set("0");
        screen._gif_end->set(length);
        double bare_ms = 1e12;
        double screen_ms = 1e12;
        Gap gap;
        for (int round = 0; round < ROUNDS; ++round) {
            const fs::path output = bare_dir / "clip.gif";
            fs::remove(output);
            const auto begin = Clock::now();
            run_bare(media::palette_command(ffmpeg, gif, clip, palette));
            run_bare(media::gif_command(ffmpeg, gif, clip, palette, output));
            bare_ms = std::min(bare_ms, ms_since(begin));
            bench::EventLoopTicker ticker{interp};
            ticker.arm();
            screen_ms =
                std::min(screen_ms, run_screen(
                                        interp, ticker, [&] { screen._gif_start_generate(); },
                                        [&] { return screen._gif_generating(); }));
            gap.take(ticker);
        }
        within &= report("make a GIF", screen_ms, bare_ms, gap);
    }
    return within ? 0 : 1;
}
