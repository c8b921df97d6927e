#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <memory>

#include "gui/webcam/webcam_camera.h"

namespace tarvelo::gui {

// More failed reads in a row than this and the camera counts as gone.
inline constexpr int CAMERA_GIVE_UP_AFTER = 25;

// What the capture thread left for the window: the newest frame (its number grows
// with each one) and the failed reads since the last good one.
struct FeedSnapshot {
    cv::Mat frame;
    std::uint64_t sequence = 0;
    int failures = 0;
    bool gave_up = false;  // more than CAMERA_GIVE_UP_AFTER failures: the reading ended
};

// Reads one camera on a thread of its own into a one-frame mailbox, so the window's
// timer takes the newest frame without ever waiting for the camera. The thread owns the
// camera: destroying the feed asks it to end, and the camera is released after the
// read under way, without the caller waiting.
class CameraFeed {
  public:
    using Sink = std::function<void(const cv::Mat& frame)>;

    explicit CameraFeed(std::unique_ptr<Camera> camera);
    ~CameraFeed();
    CameraFeed(const CameraFeed&) = delete;
    CameraFeed& operator=(const CameraFeed&) = delete;

    // Any thread.
    FeedSnapshot latest() const;
    // Every good frame also goes to `sink`, on the capture thread, until it is replaced
    // (an empty one ends that); once this returns the old sink gets no further frame.
    void set_sink(Sink sink);

  private:
    struct State;
    std::shared_ptr<State> _state;
};

}  // namespace tarvelo::gui
