#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gui/webcam/frame_recorder.h"
#include "gui/webcam/webcam_finish.h"

namespace tarvelo::gui {

// How the microphone's recording ended, told by its callbacks from its own thread.
class AudioWatch {
  public:
    void set(AudioOutcome outcome);
    // The outcome once told, or none at `deadline`.
    std::optional<AudioOutcome> wait_until(std::chrono::steady_clock::time_point deadline);

  private:
    std::mutex _mutex;
    std::condition_variable _told;
    std::optional<AudioOutcome> _outcome;
};

// The finish of one stopped frame-written recording, on a worker of its own: it waits
// for the video's encoder and the microphone, then makes the final file. It holds its
// own copies of the recording's files, so a new recording cannot disturb it.
class WebcamFinishJob {
  public:
    using Done = std::function<void(const WebcamFinishResult& result)>;

    // `audio` null: the recording has no microphone.
    WebcamFinishJob(WebcamFiles files, std::shared_ptr<FrameRecorder> video,
                    std::shared_ptr<AudioWatch> audio, MediaTools tools, WebcamFinishLimits limits);

    // `done` runs on the worker, once.
    void start(Done done);
    // For the program's exit: the microphone and the join get their short limits, and
    // the caller waits for the result, at most the exit limit.
    void finish_for_exit();

  private:
    struct Shared;
    std::shared_ptr<Shared> _shared;
};

}  // namespace tarvelo::gui
