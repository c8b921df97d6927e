// Ten seconds of a 1920x1080 desktop at 30 fps, recorded through RecordingTask and by
// the same ffmpeg argument vector run bare, in one run: frames written and CPU time of
// both, as ratios against the bare run. Starts its own Xvfb when no display is set.
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "core/recorder/capture_commands.h"
#include "core/recorder/recording_task.h"
#include "platform/folders.h"
#include "platform/x11_windows.h"
#include "support/child.h"

namespace {

using namespace tarvelo;
using Clock = std::chrono::steady_clock;
constexpr auto LENGTH = std::chrono::seconds(10);

double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Ours and our reaped children's together: the recording's whole cost.
double total_cpu() {
    return cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN);
}

long frames_in(const std::filesystem::path& file) {
    support::ChildOptions options;
    options.argv = {"ffprobe",       "-v",
                    "error",         "-select_streams",
                    "v:0",           "-count_packets",
                    "-show_entries", "stream=nb_read_packets",
                    "-of",           "csv=p=0",
                    file.string()};
    const auto result = support::run(options);
    return result.exit.succeeded() ? std::atol(result.out.c_str()) : 0;
}

struct Run {
    long frames = 0;
    double cpu = 0;
};

Run bare(const std::vector<std::string>& cmd, const std::filesystem::path& out) {
    const double before = total_cpu();
    support::ChildOptions options;
    options.argv = cmd;
    options.stdin_pipe = true;
    options.merge_stderr = true;
    auto child = support::Child::spawn(options);
    const auto until = Clock::now() + LENGTH;
    const auto ignore = [](std::string_view, support::Stream) {};
    while (Clock::now() < until && !child.read_lines_for(ignore, std::chrono::milliseconds(100))) {
    }
    child.write_stdin("q\n");
    child.close_stdin();
    child.read_lines(ignore);
    return {frames_in(out), total_cpu() - before};
}

Run through_task(const std::vector<std::string>& cmd, const std::filesystem::path& out) {
    const double before = total_cpu();
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::string error;
    const auto end = [&](std::string message) {
        std::lock_guard lock(mutex);
        ended = true;
        error = std::move(message);
        changed.notify_all();
    };
    auto task = core::RecordingTask::create(
        cmd, out, {}, [&](const std::filesystem::path&) { end({}); },
        [&](const std::string& message) { end(message); });
    task->start();
    std::unique_lock lock(mutex);
    changed.wait_for(lock, LENGTH, [&] { return ended; });
    lock.unlock();
    task->stop();
    lock.lock();
    changed.wait(lock, [&] { return ended; });
    if (!error.empty()) {
        std::fprintf(stderr, "recording failed: %s\n", error.c_str());
    }
    return {frames_in(out), total_cpu() - before};
}

}  // namespace

int main() {
    std::optional<support::Child> server;
    if (std::getenv("DISPLAY") == nullptr) {
        support::ChildOptions options;
        options.argv = {"Xvfb", "-displayfd",   "1",         "-screen",
                        "0",    "1920x1080x24", "-nolisten", "tcp"};
        server.emplace(support::Child::spawn(options));
        std::string display;
        while (display.empty() &&
               !server->read_lines_for([&](std::string_view line,
                                           support::Stream) { display = ":" + std::string(line); },
                                       std::chrono::milliseconds(100))) {
        }
        ::setenv("DISPLAY", display.c_str(), 1);
    }
    const auto screen = platform::default_screen();
    if (!screen) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    platform::TempDir dir("tarvelo-bench");
    const core::ScreenRecordOptions options{
        .fps = 30, .screen = {screen->display, screen->width, screen->height}};
    const auto bare_out = dir.path() / "bare.mp4";
    const auto task_out = dir.path() / "task.mp4";
    const Run base = bare(core::build_screen_record_cmd("ffmpeg", bare_out, options), bare_out);
    const Run ours =
        through_task(core::build_screen_record_cmd("ffmpeg", task_out, options), task_out);
    if (base.frames == 0 || base.cpu <= 0) {
        std::fprintf(stderr, "the bare recording failed\n");
        return 1;
    }
    const double frames_ratio = static_cast<double>(ours.frames) / base.frames;
    const double cpu_ratio = ours.cpu / base.cpu;
    std::printf("screen %dx%d, %lld s at 30 fps\n", screen->width, screen->height,
                static_cast<long long>(LENGTH.count()));
    std::printf("bare ffmpeg:    %ld frames, %.2f s CPU\n", base.frames, base.cpu);
    std::printf("RecordingTask:  %ld frames, %.2f s CPU\n", ours.frames, ours.cpu);
    std::printf("frames ratio %.3f (>= 0.98), CPU ratio %.3f (<= 1.05)\n", frames_ratio, cpu_ratio);
    const bool ok = frames_ratio >= 0.98 && cpu_ratio <= 1.05;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
