#pragma once

#include <functional>

#include "tk/interp.h"

namespace tarvelo::gui {

// The start-up window shown while the program gets ready.
class SplashScreen {
public:
    explicit SplashScreen(tk::Interp& interp);

    // Returns at once; `on_done` runs once on the Tk thread after the splash is gone.
    void show(std::function<void()> on_done);

private:
    tk::Interp& _interp;
};

}  // namespace tarvelo::gui
