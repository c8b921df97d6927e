/*
 * Sets up a fixed 980x720 root window showing the program's name and version, and routes its close
 * button to the routine that destroys it.
 */
#include "gui/app.h"

#include <string>

#include "core/constants.h"

namespace tarvelo::gui {

TarveloApp::TarveloApp(tk::Interp& interp, core::Settings& settings, tk::Dialogs& dialogs)
    : _interp(interp), _settings(settings), _dialogs(dialogs) {
    const std::string title = std::string(core::APP_NAME_PRO) + " v" + std::string(core::APP_VERSION);
    _interp.call({"wm", "title", ".", title});
    _interp.call({"wm", "geometry", ".", "980x720"});
    _interp.call({"wm", "resizable", ".", 0, 0});
    _interp.call({"ttk::label", ".title", "-text", title});
    _interp.call({"pack", ".title", "-expand", 1});
    // Taking over this protocol replaces Tk's default destroy, so the window closes only if
    // _on_close() does it.
    _interp.call({"wm", "protocol", ".", "WM_DELETE_WINDOW", _interp.command([this](const auto&) {
                      _on_close();
                  })});
}

void TarveloApp::_on_close() { _interp.call({"destroy", "."}); }

}  // namespace tarvelo::gui
