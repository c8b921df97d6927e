#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/recorder/device_scan.h"
#include "core/recorder/recording_task.h"
#include "core/speech_tools/recognizer.h"
#include "core/speech_tools/speech_synth.h"

// What the AI tools reach outside the screen: one place, so tests give fakes.
namespace tarvelo::gui {

// Answers whether an optional module can be used: true, false when it (or something it
// needs) is missing, or a thrown failure of any other kind.
using DependencyProbe = std::function<bool()>;
using DependencyProbes = std::map<std::string, DependencyProbe, std::less<>>;

// The program's modules: speech recognition ("faster_whisper"), the read-aloud voice
// ("edge_tts") and the Telegram client ("telegram") are built in, so each answers true.
DependencyProbes built_in_dependency_probes();

// A microphone recording as the voice translator drives it; see core::RecordingTask,
// whose contract (callbacks on its own threads, exactly one outcome) it keeps.
class MicRecording {
  public:
    virtual ~MicRecording() = default;
    virtual void start() = 0;
    // Asks ffmpeg to finish ("q"); does nothing before ffmpeg runs.
    virtual void stop() = 0;
    // For the end of the screen: stop, then wait up to `limit` for the outcome.
    virtual void stop_and_wait(std::chrono::milliseconds limit) = 0;
};

struct MicRecordingCallbacks {
    core::RecordingTask::TickCallback on_tick;
    core::RecordingTask::DoneCallback on_done;
    core::RecordingTask::ErrorCallback on_error;
};

using MicRecordingFactory = std::function<std::shared_ptr<MicRecording>(
    std::vector<std::string> cmd, std::filesystem::path output, MicRecordingCallbacks callbacks)>;

// Recordings through core::RecordingTask.
MicRecordingFactory recording_task_factory();
std::shared_ptr<MicRecording> task_mic_recording(std::shared_ptr<core::RecordingTask> task);

struct AiServices {
    DependencyProbes probes = built_in_dependency_probes();
    std::shared_ptr<core::Recognizer> recognizer = std::make_shared<core::WhisperRecognizer>();
    std::shared_ptr<core::SpeechSynth> speech = std::make_shared<core::VoiceServiceSynth>();
    // Lists the capture devices; runs on a worker and may take seconds.
    std::function<core::DeviceScanResult()> scan_devices = [] {
        return core::list_capture_devices();
    };
    MicRecordingFactory start_recording = recording_task_factory();
};

}  // namespace tarvelo::gui
