#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/child.h"
#include "support/log.h"

// The one way the program runs a long child job (yt-dlp, ffmpeg, ffprobe).
//
// Contract:
// - A job is one ChildJobSpec run under one JobControl. The child is spawned on the
//   thread that runs the job and that thread reads it to the end, so the spawning
//   thread lives exactly as long as the child.
// - Blocking form, for an engine that already has a worker (one ffmpeg after another):
//       JobControl control;                       // share it with whoever may cancel
//       JobOutcome outcome = run_child_job(spec, control);
// - Asynchronous form, with a worker of its own:
//       auto job = ChildJob::start(spec, [](const JobOutcome& outcome) { ... });
//       job->control().pause(); job->control().cancel();
//   The outcome callback runs once, on the job's worker, after the child is reaped.
// - Exactly one outcome: done (exit code 0), failed (a sentence, the output's last
//   lines, the exit code or signal when known) or cancelled (cancel() came first,
//   even before the spawn: then nothing starts).
// - on_line runs on the worker for every line of stdout and stderr, decoded as UTF-8
//   with U+FFFD for bad bytes. A handler that throws ends the job as failed.
namespace tarvelo::core::jobs {

enum class JobEnd { done, failed, cancelled };

// Why a job failed, for callers that word the message themselves.
enum class JobFailure {
    none,
    not_found,      // the program does not exist
    not_permitted,  // it exists but may not be run
    spawn_error,    // any other reason it could not start
    exit_code,      // it exited with a code other than 0
    signal,         // a signal that we did not send ended it
    stalled,        // it wrote nothing for the stall limit
    timed_out,      // it ran past the overall limit
    handler_error,  // the line handler threw
};

struct JobOutcome {
    JobEnd end = JobEnd::done;
    JobFailure failure = JobFailure::none;
    // A plain sentence when the job failed: "ffmpeg ended with exit code 3."
    std::string message{};
    // The last non-blank lines of the output (both streams, oldest first).
    std::vector<std::string> tail{};
    std::optional<int> exit_code{};
    std::optional<int> signal{};
    // The time the child ran, paused spans excluded.
    std::chrono::milliseconds elapsed{0};
    // What was thrown by the spawn or the line handler, when that ended the job.
    std::exception_ptr error{};

    bool done() const noexcept { return end == JobEnd::done; }
    bool cancelled() const noexcept { return end == JobEnd::cancelled; }
};

struct JobLine {
    std::string_view text;  // valid UTF-8, without the line end
    support::Stream from;
    bool had_bad_bytes;  // some bytes were replaced by U+FFFD
};

struct ChildJobSpec {
    // How the job is named in messages and the log ("ffmpeg", "yt-dlp").
    std::string name{};
    std::vector<std::string> argv{};
    std::vector<std::pair<std::string, std::string>> environment{};
    std::optional<std::filesystem::path> working_dir{};
    bool merge_stderr = false;
    // A pipe to the child's stdin for send_input(); otherwise it reads /dev/null.
    bool stdin_pipe = false;
    std::function<void(const JobLine& line)> on_line{};
    // The job fails when the child writes nothing for this long (paused time aside).
    std::optional<std::chrono::milliseconds> stall_limit{};
    // The job fails when it has run this long (paused time aside).
    std::optional<std::chrono::milliseconds> time_limit{};
    std::size_t tail_lines = 30;
    // How long an ended group has between SIGTERM and SIGKILL.
    std::chrono::milliseconds kill_grace{2000};
};

// Cancel, pause and input for the job that runs under it; every method is safe from
// any thread and never waits on the child. One control may serve several jobs run one
// after another: a cancel stops the running one and every later one before it starts.
class JobControl {
  public:
    enum class State { idle, running, paused, cancelled };

    JobControl() = default;
    JobControl(const JobControl&) = delete;
    JobControl& operator=(const JobControl&) = delete;

    // Ends the whole process group of the running job; later jobs do not start.
    void cancel() noexcept;
    bool cancelled() const noexcept;

    // Stop and continue the whole group. True when the state changed: only a running
    // job pauses, only a paused one resumes, and only when the signal reached it.
    bool pause() noexcept;
    bool resume() noexcept;

    State state() const noexcept;

    // Time the jobs under this control have run, paused spans excluded.
    std::chrono::milliseconds elapsed() const noexcept;

    // Bytes for the child's stdin (see ChildJobSpec::stdin_pipe), written by the job's
    // worker soon after; `then_close` closes stdin after them (ffmpeg's "q" to finish).
    void send_input(std::string bytes, bool then_close = false);

  private:
    friend class JobRun;
    using Clock = std::chrono::steady_clock;

    struct Input {
        std::string bytes;
        bool close = false;
    };

    mutable std::mutex _mutex;
    State _state = State::idle;
    bool _cancelled = false;
    support::Child* _child = nullptr;  // the running job's child, owned by its worker
    Clock::duration _ran{0};           // finished spans of running
    std::optional<Clock::time_point> _running_since;
    std::vector<Input> _input;
};

// Runs one job on the calling thread to its outcome. Never throws.
JobOutcome run_child_job(const ChildJobSpec& spec, JobControl& control);

// A job on a worker of its own. The worker keeps the job alive until the outcome
// callback has returned, so an owner may drop its pointer at any time.
class ChildJob : public std::enable_shared_from_this<ChildJob> {
  public:
    using OutcomeCallback = std::function<void(const JobOutcome& outcome)>;

    static std::shared_ptr<ChildJob> start(ChildJobSpec spec, OutcomeCallback on_outcome);
    ChildJob(const ChildJob&) = delete;
    ChildJob& operator=(const ChildJob&) = delete;
    ~ChildJob();

    JobControl& control() noexcept { return _control; }

    // Waits until the outcome callback has returned. Not from that callback.
    void join();

  private:
    ChildJob(ChildJobSpec spec, OutcomeCallback on_outcome);

    const ChildJobSpec _spec;
    const OutcomeCallback _on_outcome;
    JobControl _control;
    std::thread _thread;
};

}  // namespace tarvelo::core::jobs
