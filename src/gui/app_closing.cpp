#include "gui/app.h"

namespace tarvelo::gui {

bool TarveloApp::_has_active_download() const {
    if (!downloader) {
        return false;
    }
    for (const auto& slot : downloader->slots) {
        if (slot && slot->current_task && !slot->current_task->cancelled()) {
            return true;
        }
    }
    return false;
}

std::vector<std::pair<RecorderState*, std::shared_ptr<RecorderTask>>>
TarveloApp::_active_recordings() {
    std::vector<std::pair<RecorderState*, std::shared_ptr<RecorderTask>>> active;
    for (RecorderState* recorder : {&screen_rec, &audio_cap, &webcam_rec}) {
        if (recorder->task) {
            active.emplace_back(recorder, recorder->task);
        }
    }
    return active;
}

void TarveloApp::_on_close() {
    // A second close while the question is open (Tk still handles events under a message
    // box) would ask twice and destroy the window under the first.
    if (_close_question_open) {
        return;
    }
    _stop_webcam_preview();
    _stop_screen_preview();
    _stop_banner_timer();

    if (_has_active_download() || !_active_recordings().empty()) {
        _close_question_open = true;
        bool yes = false;
        try {
            yes = _dialogs.ask_yes_no(app_name, t("confirm_exit"));
        } catch (...) {
            _close_question_open = false;
            throw;
        }
        _close_question_open = false;
        if (!yes) {
            return;
        }
        // Read again: jobs may have ended or started while the question was open.
        if (downloader) {
            for (const auto& slot : downloader->slots) {
                if (slot && slot->current_task) {
                    slot->current_task->cancel();
                }
            }
        }
        for (const auto& [recorder, task] : _active_recordings()) {
            if (recorder == &webcam_rec && task->from_preview_frames()) {
                _emergency_stop_webcam_recording();
            } else {
                task->stop();
            }
        }
    }
    _interp.call({"destroy", root});
}

}  // namespace tarvelo::gui
