// Ten seconds of a 1920x1080 desktop at 30 fps, recorded through RecordingTask and by
// the same ffmpeg argument vector run bare, in one run: frames written and CPU time of
// both, as ratios against the bare run, the CPU time spent outside ffmpeg, and the
// most bytes ever left unread in ffmpeg's output pipes (a full pipe would stall its
// capture). Each way runs twice, bare-task-task-bare, so a drift of the machine's load
// weighs on both alike. Starts its own Xvfb when no display is set.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/recorder/capture_commands.h"
#include "core/recorder/recording_task.h"
#include "media_probe.h"
#include "platform/folders.h"
#include "platform/x11_windows.h"
#include "support/child.h"
#include "testkit/processes.h"

namespace {

using namespace tarvelo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr auto LENGTH = 10s;
// A Linux pipe holds 64 KiB; a writer blocks when it is full.
constexpr int PIPE_CAPACITY = 65536;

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

// Bytes waiting unread in the pipe behind the process's descriptor `fd`, read through
// a second read end of the same pipe; -1 when it cannot be opened.
int unread_bytes(pid_t pid, int fd) {
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) {
        return -1;
    }
    int count = 0;
    if (::ioctl(reader, FIONREAD, &count) != 0) {
        count = -1;
    }
    ::close(reader);
    return count;
}

bool is_ffmpeg(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    return std::getline(comm, name) && name == "ffmpeg";
}

// Samples our ffmpeg's stdout and stderr pipes every few milliseconds while it lives.
// Its own CPU time is kept apart, so it does not weigh on either way.
class PipeWatch {
  public:
    PipeWatch()
        : _thread([this] {
              std::optional<pid_t> ffmpeg;
              while (!_stop) {
                  if (!ffmpeg) {
                      const auto children = testkit::children_of(::getpid());
                      const auto found = std::find_if(children.begin(), children.end(), is_ffmpeg);
                      if (found != children.end()) {
                          ffmpeg = *found;
                      }
                  }
                  for (const int fd : {1, 2}) {
                      if (ffmpeg) {
                          _largest = std::max(_largest.load(), unread_bytes(*ffmpeg, fd));
                      }
                  }
                  std::this_thread::sleep_for(5ms);
              }
              _cpu = cpu_seconds(RUSAGE_THREAD);
          }) {}
    ~PipeWatch() { finish(); }

    void finish() {
        _stop = true;
        if (_thread.joinable()) {
            _thread.join();
        }
    }
    int largest() const { return _largest; }
    double cpu() const { return _cpu; }

  private:
    std::atomic<bool> _stop{false};
    std::atomic<int> _largest{0};
    double _cpu = 0;
    std::thread _thread;
};

struct Run {
    long frames = 0;
    double cpu = 0;
    double own_cpu = 0;  // of the part, without ffmpeg's
    int backlog = 0;     // the most bytes ever unread in a pipe

    Run& operator+=(const Run& other) {
        frames += other.frames;
        cpu += other.cpu;
        own_cpu += other.own_cpu;
        backlog = std::max(backlog, other.backlog);
        return *this;
    }
};

// CPU time so far: ffmpeg's (once reaped) and ours together, and ours alone.
struct CpuMark {
    double total = total_cpu();
    double own = cpu_seconds(RUSAGE_SELF);
};

// Both ways record LENGTH from ffmpeg's first frame, so its start-up does not count.
bool first_frame_line(std::string_view line) {
    return line.starts_with("frame=") && line != "frame=0";
}

Run bare(const std::vector<std::string>& cmd, const std::filesystem::path& out) {
    PipeWatch watch;
    const CpuMark before;
    support::ChildOptions options;
    options.argv = cmd;
    options.stdin_pipe = true;
    options.merge_stderr = true;
    auto child = support::Child::spawn(options);
    std::optional<Clock::time_point> until;
    const auto on_line = [&](std::string_view line, support::Stream) {
        if (!until && first_frame_line(line)) {
            until = Clock::now() + LENGTH;
        }
    };
    while ((!until || Clock::now() < *until) && !child.read_lines_for(on_line, 20ms)) {
    }
    child.write_stdin("q\n");
    child.close_stdin();
    child.read_lines(on_line);
    watch.finish();
    const CpuMark after;
    return {bench::frames_in(out), after.total - before.total - watch.cpu(),
            after.own - before.own - watch.cpu(), watch.largest()};
}

Run through_task(const std::vector<std::string>& cmd, const std::filesystem::path& out) {
    PipeWatch watch;
    const CpuMark before;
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
    while (!task->has_recorded() && !ended) {
        std::this_thread::sleep_for(1ms);
    }
    std::unique_lock lock(mutex);
    changed.wait_for(lock, LENGTH, [&] { return ended; });
    lock.unlock();
    task->stop();
    lock.lock();
    changed.wait(lock, [&] { return ended; });
    if (!error.empty()) {
        std::fprintf(stderr, "recording failed: %s\n", error.c_str());
    }
    watch.finish();
    const CpuMark after;
    return {bench::frames_in(out), after.total - before.total - watch.cpu(),
            after.own - before.own - watch.cpu(), watch.largest()};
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
                                       100ms)) {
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
    const auto bare_cmd = core::build_screen_record_cmd("ffmpeg", bare_out, options);
    const auto task_cmd = core::build_screen_record_cmd("ffmpeg", task_out, options);
    Run base;
    Run ours;
    base += bare(bare_cmd, bare_out);
    ours += through_task(task_cmd, task_out);
    ours += through_task(task_cmd, task_out);
    base += bare(bare_cmd, bare_out);
    if (base.frames == 0 || base.cpu <= 0) {
        std::fprintf(stderr, "the bare recording failed\n");
        return 1;
    }
    const double frames_ratio = static_cast<double>(ours.frames) / base.frames;
    const double cpu_ratio = ours.cpu / base.cpu;
    std::printf("screen %dx%d, 2 x %lld s at 30 fps each way\n", screen->width, screen->height,
                static_cast<long long>(LENGTH.count()));
    std::printf(
        "bare ffmpeg:    %ld frames, %.2f s CPU (%.3f s outside ffmpeg), at most %d bytes "
        "unread in a pipe\n",
        base.frames, base.cpu, base.own_cpu, base.backlog);
    std::printf(
        "RecordingTask:  %ld frames, %.2f s CPU (%.3f s outside ffmpeg), at most %d bytes "
        "unread in a pipe\n",
        ours.frames, ours.cpu, ours.own_cpu, ours.backlog);
    std::printf("frames ratio %.3f (>= 0.98), CPU ratio %.3f (<= 1.05)\n", frames_ratio, cpu_ratio);
    // Half the pipe as the bound: far from full, whatever the sampling missed.
    const bool pipe_ok = ours.backlog >= 0 && ours.backlog < PIPE_CAPACITY / 2;
    std::printf("pipe never full: %s\n", pipe_ok ? "yes" : "NO");
    const bool ok = frames_ratio >= 0.98 && cpu_ratio <= 1.05 && pipe_ok;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
