#include "gui/frame/app.h"
#include "gui/recorder/screen_recorder.h"
#include "support/log.h"

namespace tarvelo::gui {

std::vector<std::string> TarveloApp::_busy_screens() const {
    std::vector<std::string> busy;
    for (const auto& screen : _screens) {
        if (auto what = screen->busy()) {
            busy.push_back(std::move(*what));
        }
    }
    return busy;
}

bool TarveloApp::_work_running() const {
    return !_busy_screens().empty();
}

void TarveloApp::_on_close() {
    // A second close while the question is open (Tk still handles events under a message
    // box) would ask twice and destroy the window under the first.
    if (_close_question_open) {
        return;
    }
    if (auto* screen = find_screen<ScreenRecorderScreen>("screen")) {
        screen->_stop_screen_preview();
    }
    _stop_banner_timer();

    const std::vector<std::string> busy = _busy_screens();
    if (!busy.empty()) {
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
        // Every screen, not only those busy before the question: jobs may have ended
        // or started while it was open.
        _stop_running_work();
    }
    _interp.call({"destroy", root});
}

void TarveloApp::_stop_running_work() {
    for (const std::string& what : _busy_screens()) {
        support::Logger("window").info("closing: stopping " + what);
    }
    // stop() does nothing where nothing runs; recordings finish their files here,
    // before the window goes.
    for (const auto& screen : _screens) {
        screen->stop();
    }
}

}  // namespace tarvelo::gui
