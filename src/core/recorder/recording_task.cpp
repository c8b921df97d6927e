#include "core/recorder/recording_task.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <thread>

#include "support/exception_text.h"
#include "support/log.h"

namespace tarvelo::core {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const support::Logger logger("recording");

// How often the ticker looks whether ffmpeg has started, before the first tick.
constexpr auto START_POLL = 10ms;
// How many of ffmpeg's last lines an error message carries.
constexpr std::size_t MESSAGE_TAIL = 3;

std::string exit_message(const jobs::JobOutcome& outcome, const std::deque<std::string>& tail) {
    const int code = outcome.exit_code ? *outcome.exit_code : -outcome.signal.value_or(1);
    std::string message = "Recording process exited with code " + std::to_string(code);
    for (auto line = tail.begin(); line != tail.end(); ++line) {
        message += (line == tail.begin() ? ": " : " | ") + *line;
    }
    return message;
}

// From a line of ffmpeg's progress report: whether a frame or sound reached the
// encoder, which then flushes it into the file on any orderly end. Nullopt for other
// lines.
std::optional<bool> progress_shows_media(std::string_view line) {
    for (const std::string_view key : {"frame=", "out_time_us="}) {
        if (line.starts_with(key)) {
            const std::string_view text = line.substr(key.size());
            long long value = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), value);
            return error == std::errc() && value > 0;
        }
    }
    return std::nullopt;
}

bool non_empty_file(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return !error && size > 0;
}

// The file was reserved empty when the recording was named; an empty one is no
// recording and would only show up in the recent list.
void remove_if_empty(const fs::path& path) {
    std::error_code error;
    if (fs::is_regular_file(path, error) && fs::file_size(path, error) == 0 && !error) {
        fs::remove(path, error);
    }
}

void remove_file(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
}

}  // namespace

std::shared_ptr<RecordingTask> RecordingTask::create(std::vector<std::string> cmd,
                                                     fs::path output_path, TickCallback on_tick,
                                                     DoneCallback on_done, ErrorCallback on_error,
                                                     RecordingTaskOptions options) {
    return std::shared_ptr<RecordingTask>(new RecordingTask(std::move(cmd), std::move(output_path),
                                                            std::move(on_tick), std::move(on_done),
                                                            std::move(on_error), options));
}

RecordingTask::RecordingTask(std::vector<std::string> cmd, fs::path output_path,
                             TickCallback on_tick, DoneCallback on_done, ErrorCallback on_error,
                             RecordingTaskOptions options)
    : _cmd(std::move(cmd)),
      _output_path(std::move(output_path)),
      _on_tick(std::move(on_tick)),
      _on_done(std::move(on_done)),
      _on_error(std::move(on_error)),
      _options(options) {}

RecordingTask::~RecordingTask() = default;

void RecordingTask::start() {
    {
        std::lock_guard lock(_mutex);
        if (_started) {
            return;
        }
        _started = true;
    }
    // The worker owns the task until it has reported, whoever else lets go.
    std::thread([self = shared_from_this()] { self->_run(); }).detach();
}

void RecordingTask::_run() noexcept {
    std::thread ticker([this] { _tick_until_done(); });
    jobs::ChildJobSpec spec;
    spec.name = "ffmpeg";
    spec.argv = _cmd;
    spec.stdin_pipe = true;
    // The progress report comes on stdout and stays out of the error text.
    spec.merge_stderr = false;
    spec.tail_lines = 0;
    spec.on_line = [this](const jobs::JobLine& line) { _take_line(line); };
    const jobs::JobOutcome outcome = jobs::run_child_job(spec, _control);
    {
        std::lock_guard lock(_mutex);
        _job_ended = true;
        // A child that never started has no output to drain and is not "finished".
        _finished = outcome.failure != jobs::JobFailure::not_found &&
                    outcome.failure != jobs::JobFailure::not_permitted &&
                    outcome.failure != jobs::JobFailure::spawn_error;
        _kill_at.reset();
    }
    _changed.notify_all();
    ticker.join();  // no tick after the outcome
    _report(outcome);
    {
        std::lock_guard lock(_mutex);
        _reported = true;
    }
    _changed.notify_all();
}

void RecordingTask::_take_line(const jobs::JobLine& line) {
    if (line.from == support::Stream::out) {
        if (progress_shows_media(line.text).value_or(false)) {
            _recorded = true;
        } else if (line.text == "progress=end") {
            _progress_ended = true;
        }
        return;
    }
    if (line.text.find_first_not_of(" \t\r") == std::string_view::npos) {
        return;
    }
    _error_tail.emplace_back(line.text);
    if (_error_tail.size() > MESSAGE_TAIL) {
        _error_tail.pop_front();
    }
}

void RecordingTask::_tick_until_done() noexcept {
    std::unique_lock lock(_mutex);
    bool running = false;
    auto next_tick = Clock::now();
    while (!_job_ended) {
        if (!running) {
            if (_control.state() == jobs::JobControl::State::idle) {
                // ffmpeg is being started; a failed start ends the job without a tick.
                _changed.wait_for(lock, START_POLL);
                continue;
            }
            running = true;
            next_tick = Clock::now();
            if (_stop_pending) {
                lock.unlock();
                stop();
                lock.lock();
                continue;
            }
        }
        const auto now = Clock::now();
        if (_kill_at && now >= *_kill_at) {
            _kill_at.reset();
            lock.unlock();
            logger.warn("ffmpeg did not finish after the quit request; ending it");
            _control.cancel();
            lock.lock();
            continue;
        }
        if (now >= next_tick) {
            next_tick += _options.tick_period;
            if (_on_tick) {
                lock.unlock();
                try {
                    _on_tick(elapsed());
                } catch (...) {
                    logger.error("tick callback failed: " +
                                 support::describe_exception(std::current_exception()).message);
                }
                lock.lock();
            }
            continue;
        }
        _changed.wait_until(lock, _kill_at ? std::min(next_tick, *_kill_at) : next_tick);
    }
}

void RecordingTask::_report(const jobs::JobOutcome& outcome) noexcept {
    try {
        // ffmpeg's last word that its file holds no frame and no sound.
        const bool nothing_recorded = _progress_ended && !_recorded;
        bool stop_requested = false;
        {
            std::lock_guard lock(_mutex);
            stop_requested = _stopping;
        }
        if (outcome.done() && !nothing_recorded && non_empty_file(_output_path)) {
            logger.info("recording saved: " + _output_path.string());
            if (_on_done) {
                _on_done(_output_path);
            }
            return;
        }
        std::string message;
        switch (outcome.failure) {
            case jobs::JobFailure::not_found:
                message = "ffmpeg not found";
                break;
            case jobs::JobFailure::not_permitted:
            case jobs::JobFailure::spawn_error:
                message = outcome.message;
                break;
            default:
                message = outcome.done() && nothing_recorded && stop_requested
                              ? "Recording stopped before anything was recorded"
                              : exit_message(outcome, _error_tail);
        }
        if (nothing_recorded) {
            remove_file(_output_path);  // headers without a frame: no recording
        } else {
            remove_if_empty(_output_path);
        }
        logger.warn("recording failed: " + message);
        if (_on_error) {
            _on_error(message);
        }
    } catch (...) {
        logger.error("outcome callback failed: " +
                     support::describe_exception(std::current_exception()).message);
    }
}

bool RecordingTask::_child_running() const noexcept {
    const auto state = _control.state();
    return state == jobs::JobControl::State::running || state == jobs::JobControl::State::paused;
}

bool RecordingTask::pause() noexcept {
    {
        std::lock_guard lock(_mutex);
        if (_stopping) {
            return false;
        }
    }
    return _control.pause();
}

bool RecordingTask::resume() noexcept {
    {
        std::lock_guard lock(_mutex);
        if (_stopping) {
            return false;
        }
    }
    return _control.resume();
}

void RecordingTask::stop() noexcept {
    {
        std::lock_guard lock(_mutex);
        if (_stopping) {
            return;
        }
        if (_started && _control.state() == jobs::JobControl::State::idle) {
            _stop_pending = true;
            return;
        }
        if (!_child_running()) {
            return;
        }
        _stopping = true;
        _kill_at = Clock::now() + _options.stop_grace;
    }
    // A stopped encoder cannot read "q"; what it had recorded stays in the file.
    _control.resume();
    _control.send_input("q\n", true);
    _changed.notify_all();
}

void RecordingTask::cancel() noexcept {
    if (_child_running()) {
        _control.cancel();
    }
}

void RecordingTask::stop_and_wait(std::chrono::milliseconds limit) noexcept {
    const auto deadline = Clock::now() + limit;
    std::unique_lock lock(_mutex);
    if (!_started) {
        return;
    }
    // A recording whose ffmpeg is still starting is stopped once it runs.
    while (!_reported && !_child_running() && Clock::now() < deadline) {
        _changed.wait_for(lock, START_POLL);
    }
    lock.unlock();
    stop();
    lock.lock();
    if (!_changed.wait_until(lock, deadline, [&] { return _reported; })) {
        lock.unlock();
        _control.cancel();
        lock.lock();
        // The group gets SIGKILL after its grace; from there the outcome comes quickly.
        _changed.wait_for(lock, 10s, [&] { return _reported; });
    }
}

bool RecordingTask::has_recorded() const noexcept {
    return _recorded;
}

bool RecordingTask::paused() const noexcept {
    return _control.state() == jobs::JobControl::State::paused;
}

double RecordingTask::elapsed() const noexcept {
    return std::chrono::duration<double>(_control.elapsed()).count();
}

bool RecordingTask::finished() const noexcept {
    std::lock_guard lock(_mutex);
    return _finished;
}

}  // namespace tarvelo::core
