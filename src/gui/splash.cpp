/*
 * Hands the caller's callback to Tk's idle queue and returns; an empty callback is skipped.
 */
#include "gui/splash.h"

namespace tarvelo::gui {

SplashScreen::SplashScreen(tk::Interp& interp) : _interp(interp) {}

void SplashScreen::show(std::function<void()> on_done) {
    _interp.after_idle([on_done = std::move(on_done)] {
        if (on_done) {
            on_done();
        }
    });
}

}  // namespace tarvelo::gui
