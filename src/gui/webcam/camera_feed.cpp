#include "gui/webcam/camera_feed.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace tarvelo::gui {

struct CameraFeed::State {
    std::atomic<bool> ending{false};
    mutable std::mutex mutex;  // guards the snapshot
    FeedSnapshot snapshot;
    // Held while a frame goes to the sink, so set_sink returns only between two frames.
    std::mutex sink_mutex;
    Sink sink;
};

CameraFeed::CameraFeed(std::unique_ptr<Camera> camera) : _state(std::make_shared<State>()) {
    std::thread([state = _state, camera = std::move(camera)] {
        int failures = 0;
        while (!state->ending) {
            cv::Mat frame;  // a new buffer each time: the mailbox may still share the last
            const bool good = camera->read(frame);
            failures = good ? 0 : failures + 1;
            {
                const std::lock_guard lock(state->mutex);
                state->snapshot.failures = failures;
                state->snapshot.gave_up = failures > CAMERA_GIVE_UP_AFTER;
                if (good) {
                    state->snapshot.frame = frame;
                    ++state->snapshot.sequence;
                }
            }
            if (good) {
                const std::lock_guard lock(state->sink_mutex);
                if (state->sink) {
                    state->sink(frame);
                }
            }
            if (failures > CAMERA_GIVE_UP_AFTER) {
                break;
            }
        }
        // The camera is released here, on this thread, after its last read.
    }).detach();
}

CameraFeed::~CameraFeed() {
    _state->ending = true;
    const std::lock_guard lock(_state->sink_mutex);
    _state->sink = nullptr;
}

FeedSnapshot CameraFeed::latest() const {
    const std::lock_guard lock(_state->mutex);
    return _state->snapshot;
}

void CameraFeed::set_sink(Sink sink) {
    const std::lock_guard lock(_state->sink_mutex);
    _state->sink = std::move(sink);
}

}  // namespace tarvelo::gui
