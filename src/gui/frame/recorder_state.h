#pragma once

#include <memory>

#include "core/updater/update_info.h"

namespace tarvelo::gui {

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

// The state of one recorder screen (screen, audio, webcam), which adds its widgets.
struct RecorderState {
    // The running recording; null while the recorder is idle.
    std::shared_ptr<RecorderTask> task;
};

// The update check's result, kept for the update banner.
using core::UpdateInfo;

}  // namespace tarvelo::gui
