/*
 * Encodes offered frames into a video of constant rate through an ffmpeg child. offer() keeps just
 * the newest frame in the shared State; a detached thread waits for the first one, then writes the
 * newest as often as the wall clock asks, repeating or skipping frames. end() fixes the stop time
 * and finish() also waits for the outcome. The thread shares ownership of State, so it can finish
 * after the recorder is gone.
 */
#include "gui/webcam/frame_recorder.h"

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "core/recorder/capture_commands.h"
#include "support/child.h"
#include "support/exception_text.h"
#include "support/thread_priority.h"

namespace tarvelo::gui {

namespace {

using Clock = std::chrono::steady_clock;

// The encoder, started from this thread, inherits its priority: the window and the
// camera come first, and the pacing makes up for a slow write with repeated frames.
constexpr int ENCODER_NICE = 10;

// ffmpeg's last lines, for the failure's message.
constexpr std::size_t ERROR_LINES = 3;

std::string joined(const std::deque<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : " ") + line;
    }
    return text;
}

}  // namespace

struct FrameRecorder::State {
    std::string ffmpeg;
    std::filesystem::path output;
    int fps;
    // The video's start: the recording's, not the first frame's nor this thread's wake,
    // which both may come late.
    Clock::time_point started = Clock::now();

    std::mutex mutex;  // guards the fields below
    std::condition_variable changed;
    cv::Mat newest;
    bool stopping = false;
    Clock::time_point stop_at;
    bool done = false;
    FrameVideoOutcome outcome;
    std::optional<support::Child> child;  // terminate() only, from finish()
    // Atomic because encode() raises it without holding the mutex.
    std::atomic<std::uint64_t> written{0};

    void run() noexcept;
    FrameVideoOutcome encode(const cv::Mat& first, Clock::time_point start);
};

FrameRecorder::FrameRecorder(std::string ffmpeg, std::filesystem::path output, int fps)
    : _state(std::make_shared<State>()) {
    // Set before the thread starts and left alone afterwards, so the thread reads these without
    // the lock.
    _state->ffmpeg = std::move(ffmpeg);
    _state->output = std::move(output);
    _state->fps = fps;
    std::thread([state = _state] { state->run(); }).detach();
}

FrameRecorder::~FrameRecorder() {
    // The thread holds the state; it ends ffmpeg's input and reaps it on its own.
    end();
}

void FrameRecorder::offer(const cv::Mat& bgr) {
    const std::lock_guard lock(_state->mutex);
    // This shares the pixel buffer instead of copying it, so the caller must not draw into `bgr`
    // afterwards: the encoder thread may be reading it outside the lock.
    _state->newest = bgr;
    _state->changed.notify_all();
}

void FrameRecorder::end() {
    const std::lock_guard lock(_state->mutex);
    // Only the first call sets the time, so a later finish() or the destructor does not lengthen
    // the video.
    if (!std::exchange(_state->stopping, true)) {
        _state->stop_at = Clock::now();
    }
    _state->changed.notify_all();
}

FrameVideoOutcome FrameRecorder::finish(std::chrono::milliseconds limit) {
    end();
    std::unique_lock lock(_state->mutex);
    // The limit is how long ffmpeg may take before it is terminated, not a bound on the whole
    // call: the second wait has none, as the outcome exists only once the thread sets done.
    if (!_state->changed.wait_for(lock, limit, [&] { return _state->done; })) {
        if (_state->child) {
            _state->child->terminate();
        }
        _state->changed.wait(lock, [&] { return _state->done; });
    }
    return _state->outcome;
}

void FrameRecorder::State::run() noexcept {
    support::lower_thread_priority(ENCODER_NICE);
    cv::Mat first;
    {
        std::unique_lock lock(mutex);
        // Ending before any frame came also wakes this, and ffmpeg is then never started. A frame
        // offered before the end is still encoded.
        changed.wait(lock, [&] { return stopping || !newest.empty(); });
        first = newest;
    }
    FrameVideoOutcome result;
    if (first.empty()) {
        result.error = "no frame";
    } else {
        try {
            result = encode(first, started);
        } catch (...) {
            // Kept as text so that the code below still sets done, without which finish() would
            // wait for ever.
            result.error = support::describe_exception(std::current_exception()).message;
        }
    }
    const std::lock_guard lock(mutex);
    outcome = result;
    outcome.frames = written;
    // The length follows from the frames written, not the clock: 75 frames at 30 fps are 2.5
    // seconds.
    outcome.seconds = static_cast<double>(outcome.frames) / fps;
    done = true;
    changed.notify_all();
}

FrameVideoOutcome FrameRecorder::State::encode(const cv::Mat& first, Clock::time_point start) {
    // The pipe carries bare pixels, so the first frame's size holds for the whole video and later
    // frames are scaled to it.
    const cv::Size size = first.size();
    {
        // Spawned under the lock because finish() may look at `child` from another thread.
        const std::lock_guard lock(mutex);
        support::ChildOptions options;
        options.argv = core::build_frame_pipe_cmd(ffmpeg, output, size.width, size.height, fps);
        options.stdin_pipe = true;
        options.merge_stderr = true;
        child = support::Child::spawn(options);
    }
    support::Child& encoder = *child;
    // The reader thread fills both, and this thread reads them only after join(), so they need no
    // lock.
    std::deque<std::string> tail;
    std::optional<support::ChildExit> exit;
    // The reader drains ffmpeg's output while this thread feeds its input.
    std::thread reader([&] {
        exit = encoder.read_lines([&](std::string_view line, support::Stream) {
            tail.emplace_back(line);
            if (tail.size() > ERROR_LINES) {
                tail.pop_front();
            }
        });
    });

    bool broken = false;
    bool last_round = false;
    std::uint64_t count = 0;
    const auto period = std::chrono::duration<double>(1.0 / fps);
    while (!broken && !last_round) {
        cv::Mat frame;
        std::uint64_t due = 0;
        {
            std::unique_lock lock(mutex);
            // Counted from the start rather than from the last wake, so delays do not add up. Only
            // stopping cuts the wait short; an offered frame does not.
            const auto next = start + std::chrono::duration_cast<Clock::duration>(period * count);
            changed.wait_until(lock, next, [&] { return stopping; });
            last_round = stopping;
            frame = newest;
            // The frames the wall clock asks for by now; the first is due at the start.
            const Clock::time_point until = stopping ? stop_at : Clock::now();
            const double elapsed = std::chrono::duration<double>(until - start).count();
            // At 30 fps, 0.11 seconds give 3.3, so 4 frames are due; with 2 written, the newest
            // goes out twice. A first frame 0.51 seconds late is written 16 times, which fills the
            // gap.
            due = static_cast<std::uint64_t>(elapsed * fps) + 1;
        }
        if (frame.size() != size) {
            cv::Mat scaled;
            cv::resize(frame, scaled, size);
            frame = scaled;
        }
        // The write needs one unbroken block, while a view into a larger image has gaps between
        // its rows.
        if (!frame.isContinuous()) {
            frame = frame.clone();
        }
        const std::string_view bytes(reinterpret_cast<const char*>(frame.data),
                                     frame.total() * frame.elemSize());
        for (; count < due; ++count) {
            if (!encoder.write_stdin(bytes)) {
                broken = true;
                break;
            }
            written = count + 1;
        }
    }
    // ffmpeg completes the file only when its input ends, so joining the reader before this would
    // hang.
    encoder.close_stdin();
    reader.join();
    FrameVideoOutcome result;
    if (!exit || !exit->succeeded()) {
        const int code = exit && exit->exit_code ? *exit->exit_code : -1;
        result.error = "Video encoder exited with code " + std::to_string(code) +
                       (tail.empty() ? "" : ": " + joined(tail));
    }
    return result;
}

}  // namespace tarvelo::gui
