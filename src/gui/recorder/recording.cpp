/*
 * Fits the engine's recording task to the Recording interface the recorder screens use.
 * engine_recordings returns a factory that creates a task from a command, an output path and three
 * callbacks; engine_recording wraps a task in an adapter that shares its ownership and passes each
 * call straight on.
 */
#include "gui/recorder/recording.h"

#include "core/recorder/recording_task.h"

namespace tarvelo::gui {

namespace {

class EngineRecording : public Recording {
  public:
    explicit EngineRecording(std::shared_ptr<core::RecordingTask> task) : _task(std::move(task)) {}

    void start() override { _task->start(); }
    bool pause() override { return _task->pause(); }
    bool resume() override { return _task->resume(); }
    bool paused() const override { return _task->paused(); }
    void stop() override { _task->stop(); }
    void stop_and_wait(std::chrono::milliseconds limit) override { _task->stop_and_wait(limit); }

  private:
    std::shared_ptr<core::RecordingTask> _task;
};

}  // namespace

RecordingFactory engine_recordings() {
    return [](std::vector<std::string> cmd, std::filesystem::path output,
              RecordingCallbacks callbacks) -> std::shared_ptr<Recording> {
        // Starting is left to the caller, which can store the recording before its first report
        // arrives.
        return engine_recording(core::RecordingTask::create(
            std::move(cmd), std::move(output), std::move(callbacks.on_tick),
            std::move(callbacks.on_done), std::move(callbacks.on_error)));
    };
}

std::shared_ptr<Recording> engine_recording(std::shared_ptr<core::RecordingTask> task) {
    return std::make_shared<EngineRecording>(std::move(task));
}

}  // namespace tarvelo::gui
