#pragma once

#include <functional>
#include <memory>

#include "core/settings.h"
#include "tk/dialogs.h"
#include "tk/interp.h"

namespace tarvelo::gui {

// The pieces start-up puts together; tests replace them.
struct Startup {
    // Builds the main window into the hidden root; what it returns is kept alive until
    // the main loop ends.
    std::function<std::shared_ptr<void>(tk::Interp&, core::Settings&, tk::Dialogs&)> build_window;
    // Shows the splash and calls on_done once, on the Tk thread, after it is gone.
    std::function<std::shared_ptr<void>(tk::Interp&, std::function<void()> on_done)> show_splash;
    // The program's message boxes and choosers.
    std::function<std::shared_ptr<tk::Dialogs>(tk::Interp&)> make_dialogs;
    const char* argv0 = nullptr;
};

// The main window, splash and Tk dialogs of the real program.
Startup default_startup(const char* argv0);

// Runs the program: crash log, leftover-ffmpeg clean-up, hidden root, splash, main loop.
// Returns the exit status: 0 when the main loop ends (also after a failure while the
// window was built, which is logged and shown), 1 after a failure that reached the top.
int run_program(const Startup& startup);

// Records crashes that reach the top of any thread in `crash_log` and ends the program
// with status 1.
void install_crash_handler(const std::filesystem::path& crash_log);

}  // namespace tarvelo::gui
