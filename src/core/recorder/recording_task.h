#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/child_job.h"

namespace tarvelo::core {

struct RecordingTaskOptions {
    // How long ffmpeg has after "q" to finish its file (an MP4 needs its index written)
    // before its group is ended.
    std::chrono::milliseconds stop_grace{15'000};
    std::chrono::milliseconds tick_period{1'000};
};

// One capture recording: one ffmpeg child started with an argument vector the caller
// built (see capture_commands.h), run through the job runner, which reads its output
// all the time so a full pipe never stalls ffmpeg.
//
// Callbacks run on the task's threads, never on the caller's, and must only hand the
// call over (the screens post it to the Tk thread):
// - on_tick(elapsed seconds): at once when ffmpeg has started, then once a period
//   while it runs, paused or stopping included; never after the outcome.
// - exactly one of on_done(output_path) and on_error(message), once, after a start:
//   on_done when ffmpeg exited with 0 and left a non-empty file that holds something.
//   Messages: "ffmpeg not found"; the system's reason for another failure to start;
//   "Recording stopped before anything was recorded" when a stop came before ffmpeg's
//   first frame; "Recording process exited with code N" (a signal S shows as -S),
//   followed by ": " and ffmpeg's last error lines when it wrote any. A failed
//   recording leaves no empty file behind, nor one that holds no frame.
//
// The command should ask ffmpeg for its progress report on stdout ("-progress pipe:1",
// as the capture builders do): it tells when the first frame or sound has been
// recorded, and its final report whether the file holds anything at all. Without it
// a non-empty file counts as a recording.
//
// pause, resume, stop and cancel run on one caller thread (the Tk thread), never
// throw and never wait for the child. The task's threads hold the task until its
// outcome has been reported, so the caller may drop it at any time.
class RecordingTask : public std::enable_shared_from_this<RecordingTask> {
  public:
    using TickCallback = std::function<void(double elapsed_seconds)>;
    using DoneCallback = std::function<void(const std::filesystem::path& output_path)>;
    using ErrorCallback = std::function<void(const std::string& message)>;

    static std::shared_ptr<RecordingTask> create(
        std::vector<std::string> cmd, std::filesystem::path output_path, TickCallback on_tick = {},
        DoneCallback on_done = {}, ErrorCallback on_error = {}, RecordingTaskOptions options = {});
    RecordingTask(const RecordingTask&) = delete;
    RecordingTask& operator=(const RecordingTask&) = delete;
    ~RecordingTask();

    // Starts ffmpeg on the task's worker and returns at once; later calls do nothing.
    void start();

    // Stops (SIGSTOP) and continues the whole ffmpeg group. True when the state changed:
    // only a running recording pauses and only a paused one resumes, and only when the
    // signal reached ffmpeg. Both do nothing once stop() was called.
    bool pause() noexcept;
    bool resume() noexcept;

    // Ends the recording in order: a paused one is resumed, ffmpeg gets "q" and its
    // input is closed, and the group is ended when it has not finished within the stop
    // grace. Asked while ffmpeg is being started, it is done as soon as ffmpeg runs.
    // Does nothing before start() and after the first stop.
    void stop() noexcept;

    // Ends the group at once (a paused one too); the outcome is an error. Nothing
    // before ffmpeg has started or after it ended.
    void cancel() noexcept;

    // For the program's exit: stop(), then wait up to `limit` for ffmpeg to finish its
    // file and the outcome to be reported; past it the group is ended and waited for.
    // Blocks the caller, so it is for the closing routine only.
    void stop_and_wait(std::chrono::milliseconds limit) noexcept;

    bool paused() const noexcept;
    // True once ffmpeg reported a frame or sound recorded: a stop from then on leaves a
    // playable file.
    bool has_recorded() const noexcept;
    // Seconds recorded: ffmpeg's running time on a steady clock, pauses left out.
    double elapsed() const noexcept;
    // True once ffmpeg has ended and all its output was read.
    bool finished() const noexcept;

    const std::vector<std::string>& cmd() const { return _cmd; }
    const std::filesystem::path& output_path() const { return _output_path; }

  private:
    using Clock = std::chrono::steady_clock;

    RecordingTask(std::vector<std::string> cmd, std::filesystem::path output_path,
                  TickCallback on_tick, DoneCallback on_done, ErrorCallback on_error,
                  RecordingTaskOptions options);

    void _run() noexcept;
    void _tick_until_done() noexcept;
    void _take_line(const jobs::JobLine& line);
    void _report(const jobs::JobOutcome& outcome) noexcept;
    bool _child_running() const noexcept;

    const std::vector<std::string> _cmd;
    const std::filesystem::path _output_path;
    const TickCallback _on_tick;
    const DoneCallback _on_done;
    const ErrorCallback _on_error;
    const RecordingTaskOptions _options;

    jobs::JobControl _control;
    std::atomic<bool> _recorded{false};

    // The worker's own, read after the child has ended.
    bool _progress_ended = false;         // ffmpeg gave its final progress report
    std::deque<std::string> _error_tail;  // ffmpeg's last lines on stderr

    mutable std::mutex _mutex;  // guards the fields below
    std::condition_variable _changed;
    bool _started = false;
    bool _stopping = false;
    bool _stop_pending = false;  // asked for before ffmpeg ran
    bool _job_ended = false;
    bool _finished = false;
    bool _reported = false;  // the worker is through: outcome given or nothing to give
    std::optional<Clock::time_point> _kill_at;
};

}  // namespace tarvelo::core
