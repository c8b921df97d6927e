#pragma once

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tarvelo::gui {

// How a frame-written video ended: the frames in it, or why it is not usable.
struct FrameVideoOutcome {
    std::uint64_t frames = 0;
    double seconds = 0;                // the video's length: frames at the frame rate
    std::optional<std::string> error;  // set: the file is not to be used
};

// Writes camera frames into an ffmpeg child through a pipe, at a fixed rate on the wall
// clock from its making: at every 1/fps s it writes the newest frame offered, repeating
// it when the camera was slower (the first frame also stands for the time before it) and
// dropping those it skipped when it was faster. So the video lasts as long as the
// recording did and stays in step with a sound recorded beside it. The
// encoder is started, and sized, by the first frame offered; later frames of another
// size are scaled to it.
//
// A thread of its own paces and writes, so neither the camera nor the window waits on
// the pipe.
class FrameRecorder {
  public:
    FrameRecorder(std::string ffmpeg, std::filesystem::path output, int fps);
    ~FrameRecorder();
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;

    // Any thread; cheap: the frame is kept, not copied.
    void offer(const cv::Mat& bgr);
    // Any thread: the video ends now; returns at once.
    void end();
    // Ends the video (at the end() before, if any): its input is closed and ffmpeg finishes the
    // file. Waits, at most about `limit` (then ffmpeg is ended), so call it on a worker or at exit.
    // Later calls return the same outcome.
    FrameVideoOutcome finish(std::chrono::milliseconds limit);

  private:
    struct State;
    std::shared_ptr<State> _state;
};

}  // namespace tarvelo::gui
