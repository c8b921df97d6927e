#pragma once

#include "core/settings.h"
#include "tk/dialogs.h"
#include "tk/interp.h"

namespace tarvelo::gui {

// The main window. It builds itself into the Tk root and arms its start-up timers; it
// neither shows nor hides the root. Its close routine ends the program by destroying
// the root.
class TarveloApp {
public:
    TarveloApp(tk::Interp& interp, core::Settings& settings, tk::Dialogs& dialogs);
    TarveloApp(const TarveloApp&) = delete;
    TarveloApp& operator=(const TarveloApp&) = delete;

private:
    void _on_close();

    tk::Interp& _interp;
    core::Settings& _settings;
    tk::Dialogs& _dialogs;
};

}  // namespace tarvelo::gui
