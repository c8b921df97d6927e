/*
 * Supplies default implementations for the AI tools: dependency probes that answer true, and a
 * recording factory that puts a core::RecordingTask behind the MicRecording interface.
 */
#include "gui/ai_tools/ai_services.h"

namespace tarvelo::gui {

namespace {

// Forwards each call to the task and shares its ownership, so the task lives at least as long as
// this wrapper.
class TaskRecording : public MicRecording {
  public:
    explicit TaskRecording(std::shared_ptr<core::RecordingTask> task) : _task(std::move(task)) {}
    void start() override { _task->start(); }
    void stop() override { _task->stop(); }
    void stop_and_wait(std::chrono::milliseconds limit) override { _task->stop_and_wait(limit); }

  private:
    std::shared_ptr<core::RecordingTask> _task;
};

}  // namespace

DependencyProbes built_in_dependency_probes() {
    // AiToolsScreen::_check_dep looks probes up by these exact names and treats an unlisted one as
    // unavailable.
    const auto built_in = [] { return true; };
    return {{"faster_whisper", built_in}, {"edge_tts", built_in}, {"telegram", built_in}};
}

MicRecordingFactory recording_task_factory() {
    return [](std::vector<std::string> cmd, std::filesystem::path output,
              MicRecordingCallbacks callbacks) -> std::shared_ptr<MicRecording> {
        return task_mic_recording(core::RecordingTask::create(
            std::move(cmd), std::move(output), std::move(callbacks.on_tick),
            std::move(callbacks.on_done), std::move(callbacks.on_error)));
    };
}

std::shared_ptr<MicRecording> task_mic_recording(std::shared_ptr<core::RecordingTask> task) {
    return std::make_shared<TaskRecording>(std::move(task));
}

}  // namespace tarvelo::gui
