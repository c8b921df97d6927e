#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvelo::core {
class RecordingTask;
}

namespace tarvelo::gui {

// One recording as a recorder screen drives it: core::RecordingTask in the program, a
// fake in tests. Tk thread only; none of the calls waits except stop_and_wait.
class Recording {
  public:
    virtual ~Recording() = default;
    virtual void start() = 0;
    // True only when the recording's state changed.
    virtual bool pause() = 0;
    virtual bool resume() = 0;
    virtual bool paused() const = 0;
    // Asks for the file to be finished; returns at once. Asked while the capture is
    // still starting, it is done once the capture runs.
    virtual void stop() = 0;
    // For the program's exit: stops and waits, at most about `limit`, for the file.
    virtual void stop_and_wait(std::chrono::milliseconds limit) = 0;
};

// What a recording reports, from its own threads: ticks with the seconds recorded, then
// exactly one of done (the saved file) and error (a sentence).
struct RecordingCallbacks {
    std::function<void(double elapsed_seconds)> on_tick;
    std::function<void(const std::filesystem::path& path)> on_done;
    std::function<void(const std::string& message)> on_error;
};

// Makes an unstarted recording of ffmpeg's argument vector `cmd` writing `output`.
using RecordingFactory = std::function<std::shared_ptr<Recording>(
    std::vector<std::string> cmd, std::filesystem::path output, RecordingCallbacks callbacks)>;

// The recording engine's RecordingTask.
RecordingFactory engine_recordings();
std::shared_ptr<Recording> engine_recording(std::shared_ptr<core::RecordingTask> task);

}  // namespace tarvelo::gui
