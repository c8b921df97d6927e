#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tarvelo::gui {

// What the window needs of a running download: closing cancels it. The download screen
// wraps its engine's task in one.
class CancellableTask {
  public:
    virtual ~CancellableTask() = default;
    // Ends the task's child and silences its callbacks; returns at once.
    virtual void cancel() = 0;
    virtual bool cancelled() const = 0;
};

// What the window needs of a running recording: closing stops it.
class RecorderTask {
  public:
    virtual ~RecorderTask() = default;
    // Asks the recording to finish its file; returns at once.
    virtual void stop() = 0;
    // A webcam recording written from preview frames, which the webcam screen finishes
    // itself instead of through stop().
    virtual bool from_preview_frames() const { return false; }
};

// One download module of the download screen, which adds its widgets.
struct DownloadSlot {
    // Set from the start of a download until it completes, fails or is cancelled.
    std::shared_ptr<CancellableTask> current_task;
};

// The state of one recorder screen (screen, audio, webcam), which adds its widgets.
struct RecorderState {
    // The running recording; null while the recorder is idle.
    std::shared_ptr<RecorderTask> task;
};

// One finished download as history.json keeps it.
struct HistoryEntry {
    std::string title;
    std::string file;
    std::string format;
    std::string size;
    std::string date;  // "%Y-%m-%d %H:%M"
    std::string thumbnail;
    std::string url;
    std::string platform;

    bool operator==(const HistoryEntry&) const = default;
};

// A newer version found by the update check, shown in the update banner.
struct UpdateInfo {
    bool available = false;
    std::string version;
    std::string url;
    std::optional<std::string> notes;

    bool operator==(const UpdateInfo&) const = default;
};

}  // namespace tarvelo::gui
