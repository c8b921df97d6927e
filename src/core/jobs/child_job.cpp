/*
 * Runs a child program as a job that can be cancelled, paused, fed input and limited in time, and
 * turns its end into a JobOutcome. ChildJob::start puts run_child_job on a thread of its own;
 * there a JobRun spawns the child, attaches it to the JobControl, loops over input, limits and
 * output until it exits, and detaches. Other threads reach the child only through JobControl,
 * whose mutex guards the child pointer, the state, the queued input and the clock. Limits count
 * active time, so a paused job does not run into them.
 */
#include "core/jobs/child_job.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>

#include "support/exception_text.h"
#include "support/utf8.h"

namespace tarvelo::core::jobs {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// How often the worker looks up from the child's output to write queued input and
// to check the limits. Cancel and pause do not wait for it.
constexpr auto TICK = 50ms;

// Atomic because jobs may start on several threads at once, and each run needs its own id for the
// log.
std::atomic<support::JobId> next_job_id{1};

std::chrono::milliseconds to_ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d);
}

// 1000 ms gives "1 second", 30000 "30 seconds" and 1500 "1.5 seconds".
std::string seconds_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) {
        const auto seconds = limit.count() / 1000;
        return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f seconds", static_cast<double>(limit.count()) / 1000);
    return text;
}

// Call only from inside a catch block: it reads the current exception and rethrows it to sort it
// by type. With no exception in flight, the bare throw would end the program.
JobOutcome spawn_failure(const ChildJobSpec& spec) {
    JobOutcome outcome;
    outcome.end = JobEnd::failed;
    outcome.error = std::current_exception();
    try {
        throw;
    } catch (const support::ProgramNotFound& e) {
        outcome.failure = JobFailure::not_found;
        outcome.message = e.what();
    } catch (const support::SpawnError& e) {
        const bool denied = e.error_code() == EACCES || e.error_code() == EPERM;
        outcome.failure = denied ? JobFailure::not_permitted : JobFailure::spawn_error;
        outcome.message = e.what();
    } catch (const std::exception& e) {
        outcome.failure = JobFailure::spawn_error;
        outcome.message = "Could not start " + spec.name + ": " + e.what();
    }
    return outcome;
}

}  // namespace

// One run of one job: the worker's side of a JobControl.
class JobRun {
  public:
    JobRun(const ChildJobSpec& spec, JobControl& control)
        : _spec(spec), _control(control), _log(spec.name.empty() ? "job" : spec.name) {}

    JobOutcome run();

  private:
    bool attach(support::Child& child);
    void detach();
    void take_line(std::string_view raw, support::Stream from, support::Child& child);
    void write_input(support::Child& child);
    void check_limits(support::Child& child);
    void stop_for(JobFailure reason, support::Child& child);
    JobOutcome outcome_of(const support::ChildExit& exit);
    Clock::duration active() const;

    // Both references are borrowed, so the spec and the control must outlive the run.
    const ChildJobSpec& _spec;
    JobControl& _control;
    const support::Logger _log;
    const support::JobId _id = next_job_id++;

    // The control's total active time when this run began. A control that already counted 40 s and
    // now shows 55 s gives this run 15 s.
    Clock::duration _active_at_start{0};
    // Active time at the last line of output, the base for the stall limit.
    Clock::duration _active_at_output{0};
    std::deque<std::string> _tail;
    // Why this run stopped the child itself; none while it has not.
    JobFailure _stopped_for = JobFailure::none;
    std::exception_ptr _handler_error;
};

// Takes the control's mutex through elapsed(), so it must not be called with that mutex held.
Clock::duration JobRun::active() const {
    return _control.elapsed();
}

// Blocks until the child has ended. A control cancelled beforehand returns at once without
// starting a program.
JobOutcome JobRun::run() {
    if (_control.cancelled()) {
        JobOutcome outcome;
        outcome.end = JobEnd::cancelled;
        return outcome;
    }
    support::ChildOptions options{
        .argv = _spec.argv,
        .time_limit = std::nullopt,  // ours excludes paused time: see check_limits
        .environment = _spec.environment,
        .working_dir = _spec.working_dir,
        .stdin_pipe = _spec.stdin_pipe,
        .merge_stderr = _spec.merge_stderr,
        .kill_grace = _spec.kill_grace,
        // Spawned, read and reaped on this thread: it must not outlive a killed program.
        .end_with_parent = true,
    };
    // An optional lets the child be created inside the try and still live through the loop below.
    std::optional<support::Child> child;
    try {
        child.emplace(support::Child::spawn(options));
    } catch (...) {
        JobOutcome outcome = spawn_failure(_spec);
        _log.warn(outcome.message, _id);
        return outcome;
    }
    _log.info("started", _id);
    if (!attach(*child)) {
        // The loop still runs after this, so the child's exit is collected as usual and outcome_of
        // reports the cancel.
        child->terminate();  // the cancel came while it started
    }
    const auto on_line = [&](std::string_view raw, support::Stream from) {
        take_line(raw, from, *child);
    };
    std::optional<support::ChildExit> exit;
    while (!exit) {
        // Input and limits are looked at once per round, so a limit may be noticed about one TICK
        // late.
        write_input(*child);
        check_limits(*child);
        exit = child->read_lines_for(on_line, TICK);
    }
    // Must come before the child is destroyed, since other threads reach it through the control.
    // It also stops the clock, so the elapsed time in the outcome no longer grows.
    detach();
    JobOutcome outcome = outcome_of(*exit);
    if (outcome.end == JobEnd::failed) {
        _log.warn(outcome.message, _id);
        for (const auto& line : outcome.tail) {
            _log.info(line, _id);
        }
    } else {
        _log.info(outcome.cancelled() ? "cancelled" : "done", _id);
    }
    return outcome;
}

// The cancel check and the publishing of the child share one lock. A cancel() that came earlier is
// seen here, and one that comes later finds the child; no gap lies between them.
bool JobRun::attach(support::Child& child) {
    std::lock_guard lock(_control._mutex);
    // Input queued for an earlier run but not written in time must not reach this child.
    _control._input.clear();
    if (_control._cancelled) {
        return false;
    }
    _control._child = &child;
    _control._state = JobControl::State::running;
    _control._running_since = Clock::now();
    _active_at_start = _control._ran;
    _active_at_output = _active_at_start;
    return true;
}

void JobRun::detach() {
    std::lock_guard lock(_control._mutex);
    // Empty when the job is paused; pause() has already added that stretch to _ran.
    if (_control._running_since) {
        _control._ran += Clock::now() - *_control._running_since;
        _control._running_since.reset();
    }
    _control._child = nullptr;
    // A cancelled control keeps that state after the child has gone.
    if (!_control._cancelled) {
        _control._state = JobControl::State::idle;
    }
}

void JobRun::take_line(std::string_view raw, support::Stream from, support::Child& child) {
    // Blank lines count as output too, so they hold off the stall limit.
    _active_at_output = active();
    if (_stopped_for != JobFailure::none) {
        return;  // the job is ending; the rest of its output is not ours to act on
    }
    const bool valid = support::is_valid_utf8(raw);
    const std::string decoded = valid ? std::string() : support::decode_utf8_lossy(raw);
    // Points into raw, or into decoded when bytes had to be replaced. Either lasts only for this
    // call, so a handler that keeps the text must copy it.
    const std::string_view text = valid ? raw : std::string_view(decoded);
    if (from == support::Stream::err) {
        _log.debug(text, _id);
    }
    // Blank lines stay out of the tail but still reach on_line. With tail_lines at 3, a fourth
    // line pushes out the first.
    if (text.find_first_not_of(" \t\r\n\f\v") != std::string_view::npos && _spec.tail_lines > 0) {
        _tail.emplace_back(text);
        if (_tail.size() > _spec.tail_lines) {
            _tail.pop_front();
        }
    }
    if (!_spec.on_line) {
        return;
    }
    try {
        _spec.on_line(JobLine{.text = text, .from = from, .had_bad_bytes = !valid});
    } catch (...) {
        // Kept for outcome_of instead of thrown on, so the loop goes on until the child has
        // exited.
        _handler_error = std::current_exception();
        stop_for(JobFailure::handler_error, child);
    }
}

void JobRun::write_input(support::Child& child) {
    std::vector<JobControl::Input> input;
    {
        std::lock_guard lock(_control._mutex);
        // Taken out under the lock but written without it, so a slow write to the child does not
        // hold up cancel() or pause().
        input.swap(_control._input);
    }
    for (const auto& piece : input) {
        // A piece may carry no bytes and only ask for the close. When it has both, the bytes must
        // go first.
        if (!piece.bytes.empty()) {
            child.write_stdin(piece.bytes);
        }
        if (piece.close) {
            child.close_stdin();
        }
    }
}

void JobRun::check_limits(support::Child& child) {
    if (_stopped_for != JobFailure::none) {
        return;
    }
    const auto now_active = active();
    // With a stall limit of 30 s and the last line at 70 s of active time, the child is stopped
    // once active time reaches 100 s. When both limits are passed in the same round, the stall is
    // the one reported.
    if (_spec.stall_limit && now_active - _active_at_output >= *_spec.stall_limit) {
        stop_for(JobFailure::stalled, child);
    } else if (_spec.time_limit && now_active - _active_at_start >= *_spec.time_limit) {
        stop_for(JobFailure::timed_out, child);
    }
}

// Only records the reason and asks the child to end; run() goes on reading until it has. The
// callers check _stopped_for first, so the first reason stands.
void JobRun::stop_for(JobFailure reason, support::Child& child) {
    _stopped_for = reason;
    child.terminate();
}

// The order decides the report: a cancel first, then our own reason for stopping, then the exit
// status. A child we stopped may end by a signal, which would otherwise hide the real cause.
JobOutcome JobRun::outcome_of(const support::ChildExit& exit) {
    JobOutcome outcome;
    outcome.tail.assign(_tail.begin(), _tail.end());
    outcome.exit_code = exit.exit_code;
    outcome.signal = exit.signal;
    outcome.elapsed = to_ms(active() - _active_at_start);
    // front() relies on run_child_job having refused an empty argv.
    const std::string& name = _spec.name.empty() ? _spec.argv.front() : _spec.name;
    // A cancel wins: whoever asked for it wants no other report of this job.
    if (_control.cancelled()) {
        outcome.end = JobEnd::cancelled;
        return outcome;
    }
    outcome.end = JobEnd::failed;
    outcome.failure = _stopped_for;
    switch (_stopped_for) {
        case JobFailure::handler_error:
            outcome.error = _handler_error;
            outcome.message = "Reading the output of " + name +
                              " failed: " + support::describe_exception(_handler_error).message;
            return outcome;
        case JobFailure::stalled:
            outcome.message = name + " wrote nothing for " + seconds_text(*_spec.stall_limit) +
                              " and was stopped.";
            return outcome;
        case JobFailure::timed_out:
            outcome.message =
                name + " ran longer than " + seconds_text(*_spec.time_limit) + " and was stopped.";
            return outcome;
        default:
            break;
    }
    // An empty exit_code does not equal 0, so a child ended by a signal is not taken for a
    // success.
    if (exit.exit_code == 0) {
        outcome.end = JobEnd::done;
    } else if (exit.exit_code) {
        outcome.failure = JobFailure::exit_code;
        outcome.message = name + " ended with exit code " + std::to_string(*exit.exit_code) + ".";
    } else {
        outcome.failure = JobFailure::signal;
        outcome.message =
            name + " was ended by signal " + std::to_string(exit.signal.value_or(0)) + ".";
    }
    return outcome;
}

void JobControl::cancel() noexcept {
    std::lock_guard lock(_mutex);
    _cancelled = true;
    _state = State::cancelled;
    // The pointer stays valid while the lock is held, because detach() clears it under the same
    // lock before the child is destroyed.
    if (_child) {
        _child->terminate();
    }
}

bool JobControl::cancelled() const noexcept {
    std::lock_guard lock(_mutex);
    return _cancelled;
}

bool JobControl::pause() noexcept {
    std::lock_guard lock(_mutex);
    // If the child cannot be paused, state and clock stay as they were.
    if (_state != State::running || !_child || !_child->pause()) {
        return false;
    }
    _state = State::paused;
    // Banks the stretch that ends here. Started at 10 s, paused at 25 s and resumed at 60 s, the
    // job shows 20 s of active time at 65 s.
    _ran += Clock::now() - *_running_since;
    _running_since.reset();
    return true;
}

bool JobControl::resume() noexcept {
    std::lock_guard lock(_mutex);
    if (_state != State::paused || !_child || !_child->resume()) {
        return false;
    }
    _state = State::running;
    _running_since = Clock::now();
    return true;
}

JobControl::State JobControl::state() const noexcept {
    std::lock_guard lock(_mutex);
    return _state;
}

std::chrono::milliseconds JobControl::elapsed() const noexcept {
    std::lock_guard lock(_mutex);
    // Only a running job has an open stretch to add; a paused or detached one shows just the
    // banked time.
    const auto running = _running_since ? Clock::now() - *_running_since : Clock::duration{};
    return to_ms(_ran + running);
}

void JobControl::send_input(std::string bytes, bool then_close) {
    std::lock_guard lock(_mutex);
    // Without an attached child the input is dropped, not saved for a later run. Otherwise the
    // worker writes it in its next round.
    if (_child) {
        _input.push_back(Input{std::move(bytes), then_close});
    }
}

JobOutcome run_child_job(const ChildJobSpec& spec, JobControl& control) {
    if (spec.argv.empty()) {
        JobOutcome outcome;
        outcome.end = JobEnd::failed;
        outcome.failure = JobFailure::spawn_error;
        outcome.message = "Could not start " + spec.name + ": no program named.";
        return outcome;
    }
    return JobRun(spec, control).run();
}

// The lambda's shared pointer keeps the job alive until the worker is done, even if the caller
// drops its own. The local pointer keeps it alive while _thread is being assigned, however quickly
// the worker ends.
std::shared_ptr<ChildJob> ChildJob::start(ChildJobSpec spec, OutcomeCallback on_outcome) {
    std::shared_ptr<ChildJob> job(new ChildJob(std::move(spec), std::move(on_outcome)));
    job->_thread = std::thread([job] {
        const JobOutcome outcome = run_child_job(job->_spec, job->_control);
        if (job->_on_outcome) {
            // The callback runs on the worker thread, where an escaping exception would end the
            // whole program.
            try {
                job->_on_outcome(outcome);
            } catch (...) {
                support::Logger(job->_spec.name)
                    .error("outcome callback failed: " +
                           support::describe_exception(std::current_exception()).message);
            }
        }
    });
    return job;
}

ChildJob::ChildJob(ChildJobSpec spec, OutcomeCallback on_outcome)
    : _spec(std::move(spec)), _on_outcome(std::move(on_outcome)) {}

ChildJob::~ChildJob() {
    // The worker holds the job, so the last owner is either the worker itself, at its
    // very end, or another thread after the worker has let go.
    if (_thread.joinable()) {
        // A thread cannot join itself, and destroying a joinable std::thread ends the program, so
        // the worker detaches itself.
        if (_thread.get_id() == std::this_thread::get_id()) {
            _thread.detach();
        } else {
            _thread.join();
        }
    }
}

void ChildJob::join() {
    // Called from the outcome callback this returns at once, as waiting there would mean the
    // worker waiting for itself. A second call after a finished join does nothing.
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) {
        _thread.join();
    }
}

}  // namespace tarvelo::core::jobs
