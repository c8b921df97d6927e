/*
 * Runs the finish of a recording on a detached thread, which waits for the video encoder, then for
 * the microphone's outcome, then makes the final file. The worker and the job object share one
 * state block, so either may go first. An exit request stamps a time in that block; the worker
 * looks at it while waiting for the sound and again before the join, to switch to the shorter
 * limits.
 */
#include "gui/webcam/webcam_finish_job.h"

#include <thread>

namespace tarvelo::gui {

using Clock = std::chrono::steady_clock;

// The first outcome told wins; a later call changes nothing and merely wakes the waiters again.
void AudioWatch::set(AudioOutcome outcome) {
    const std::lock_guard lock(_mutex);
    if (!_outcome) {
        _outcome = outcome;
    }
    _told.notify_all();
}

std::optional<AudioOutcome> AudioWatch::wait_until(Clock::time_point deadline) {
    std::unique_lock lock(_mutex);
    // The predicate makes an outcome told before the wait return at once and keeps spurious
    // wake-ups from ending it early.
    _told.wait_until(lock, deadline, [&] { return _outcome.has_value(); });
    return _outcome;
}

struct WebcamFinishJob::Shared {
    // These five are filled in the constructor, before the thread starts, and not reassigned
    // after, so they are read without the mutex.
    WebcamFiles files;
    std::shared_ptr<FrameRecorder> video;
    std::shared_ptr<AudioWatch> audio;
    MediaTools tools;
    WebcamFinishLimits limits;

    std::mutex mutex;  // guards the fields below
    std::condition_variable changed;
    std::optional<Clock::time_point> exit_at;
    bool done = false;

    void run(const Done& report);
    AudioOutcome wait_audio();
    std::optional<Clock::time_point> exit_time() {
        const std::lock_guard lock(mutex);
        return exit_at;
    }
};

WebcamFinishJob::WebcamFinishJob(WebcamFiles files, std::shared_ptr<FrameRecorder> video,
                                 std::shared_ptr<AudioWatch> audio, MediaTools tools,
                                 WebcamFinishLimits limits)
    : _shared(std::make_shared<Shared>()) {
    _shared->files = std::move(files);
    _shared->video = std::move(video);
    _shared->audio = std::move(audio);
    _shared->tools = std::move(tools);
    _shared->limits = limits;
}

void WebcamFinishJob::start(Done done) {
    // The lambda holds its own share of the state, so destroying the job does not pull it from
    // under the detached thread.
    std::thread([shared = _shared, done = std::move(done)] { shared->run(done); }).detach();
}

// Needs start() to have been called: nothing else sets `done`, and the wait would last the whole
// exit_total.
void WebcamFinishJob::finish_for_exit() {
    std::unique_lock lock(_shared->mutex);
    // A repeated call keeps the first time, so it cannot push the short microphone limit further
    // out.
    if (!_shared->exit_at) {
        _shared->exit_at = Clock::now();
    }
    _shared->changed.notify_all();
    _shared->changed.wait_for(lock, _shared->limits.exit_total, [&] { return _shared->done; });
}

AudioOutcome WebcamFinishJob::Shared::wait_audio() {
    if (!audio) {
        return AudioOutcome::none;
    }
    const Clock::time_point normal = Clock::now() + limits.audio;
    // Looked at in short steps, since the exit may shorten the wait meanwhile.
    for (;;) {
        const auto exit = exit_time();
        // With the default limits, an exit 4 s into this wait moves the deadline from 20 s to 7 s;
        // an exit at 19 s leaves it at 20 s.
        const Clock::time_point deadline =
            exit ? std::min(normal, *exit + limits.exit_audio) : normal;
        const Clock::time_point step =
            std::min(deadline, Clock::now() + std::chrono::milliseconds(100));
        if (const auto outcome = audio->wait_until(step)) {
            return *outcome;
        }
        if (Clock::now() >= deadline) {
            // A sound file still being written is not joined.
            return AudioOutcome::failed;
        }
    }
}

void WebcamFinishJob::Shared::run(const Done& report) {
    const FrameVideoOutcome video_outcome = video->finish(limits.video);
    const AudioOutcome audio_outcome = wait_audio();
    // The limit is chosen once, as the join is about to begin.
    const auto mux_limit = exit_time() ? limits.exit_mux : limits.mux;
    const WebcamFinishResult result =
        finish_webcam_files(files, video_outcome, audio_outcome, tools, mux_limit);
    {
        const std::lock_guard lock(mutex);
        done = true;
        changed.notify_all();
    }
    // Called after the mutex is released and `done` is set, so finish_for_exit can return before
    // the report has run.
    report(result);
}

}  // namespace tarvelo::gui
