// Downloads a large local file through DownloadTask and through the same yt-dlp
// command lines run bare, in alternating rounds, and prints both times and the ratio.
//
// yt-dlp sleeps a random 1-3 s before each download (the engine's own arguments ask
// for it), which would drown a few per cent of difference in the totals. So the
// ratio compares the download phase: from the first progress line to the end (the
// task's completion callback; the bare run's exit). That phase holds all of the
// engine's per-line work, its reaping and its choice of the finished file. The totals
// are printed too.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <vector>

#include "core/downloader/download_task.h"
#include "core/downloader/ytdlp_command.h"
#include "core/settings.h"
#include "core/tools/tool_lookup.h"
#include "support/child.h"
#include "testkit/http_server.h"
#include "testkit/temp_dir.h"

namespace {

using namespace tarvelo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t FILE_SIZE = 200u * 1024 * 1024;
constexpr int ROUNDS = 6;

struct Timing {
    double total = 0;     // from the start to the end, seconds
    double download = 0;  // from the first progress line to the end
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void make_file(const fs::path& path) {
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1 << 16);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < FILE_SIZE; written += block.size() * 8) {
        std::generate(block.begin(), block.end(), std::ref(random));
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * 8));
    }
}

Timing through_task(const std::string& url, const fs::path& out, const core::FormatSpec& spec,
                    const core::Settings& settings) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<Clock::time_point> first_progress;
    std::string error;
    core::DownloadRequest request;
    request.url = url;
    request.format_spec = spec;
    request.output_dir = out;
    request.on_progress = [&](const core::jobs::Progress& progress) {
        std::lock_guard lock(mutex);
        if (!first_progress && progress.stage == core::jobs::STAGE_DOWNLOADING) {
            first_progress = Clock::now();
        }
    };
    request.on_complete = [&](const core::DownloadResult&) {
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    };
    request.on_error = [&](const std::string& message) {
        std::lock_guard lock(mutex);
        error = message;
        finished = true;
        done.notify_all();
    };
    const auto start = Clock::now();
    auto task = core::DownloadTask::create(std::move(request), settings);
    task->start();
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    const auto end = Clock::now();
    lock.unlock();
    task->join();
    if (!error.empty() || !first_progress) {
        std::fprintf(stderr, "task failed: %s\n", error.c_str());
        std::exit(1);
    }
    return {seconds(end - start), seconds(end - *first_progress)};
}

Timing bare(const std::vector<std::string>& cmd) {
    support::ChildOptions options;
    options.argv = cmd;
    options.merge_stderr = true;
    const auto start = Clock::now();
    std::optional<Clock::time_point> first_progress;
    auto child = support::Child::spawn(options);
    const auto exit = child.read_lines([&](std::string_view line, support::Stream) {
        if (!first_progress && line.starts_with("[download]") &&
            line.find('%') != std::string_view::npos) {
            first_progress = Clock::now();
        }
    });
    const auto end = Clock::now();
    if (!exit.succeeded() || !first_progress) {
        std::fprintf(stderr, "bare yt-dlp failed\n");
        std::exit(1);
    }
    return {seconds(end - start), seconds(end - *first_progress)};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main() {
    testkit::TempDir work("tarvelo-bench");
    // A private home: the lookups find the system's yt-dlp and nothing is written to
    // the user's own data folder.
    ::setenv("HOME", work.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    fs::create_directories(work / "served");
    make_file(work / "served/big.mp4");
    testkit::HttpServer server(work / "served");
    core::Settings settings(work / "settings.json");
    const fs::path out = work / "out";
    fs::create_directories(out);
    const core::FormatSpec spec{"video", "mp4", "1080", "MP4 1080p Full HD"};
    const std::string url = server.url("/big.mp4");
    const auto cmd = core::build_download_command(core::get_ytdlp_path(), core::get_ffmpeg_path(),
                                                  out, spec, url);

    std::vector<double> task_download, bare_download, task_total, bare_total;
    const auto one = [&](bool engine) {
        fs::remove(out / "big.mp4");
        const Timing t = engine ? through_task(url, out, spec, settings) : bare(cmd);
        (engine ? task_download : bare_download).push_back(t.download);
        (engine ? task_total : bare_total).push_back(t.total);
        std::printf("  %-6s total %6.3f s  download %6.3f s\n", engine ? "task" : "bare", t.total,
                    t.download);
    };
    std::printf("%d rounds of a %zu MB download, alternating which goes first\n", ROUNDS,
                FILE_SIZE >> 20);
    for (int round = 0; round < ROUNDS; ++round) {
        one(round % 2 == 0);
        one(round % 2 != 0);
    }
    const double task = median(task_download);
    const double baseline = median(bare_download);
    std::printf("median download phase: task %.3f s, bare %.3f s, ratio %.3f (overhead %+.1f %%)\n",
                task, baseline, task / baseline, (task / baseline - 1) * 100);
    std::printf("median total (with yt-dlp's random 1-3 s sleep): task %.3f s, bare %.3f s\n",
                median(task_total), median(bare_total));
    return 0;
}
