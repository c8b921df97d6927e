#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tk/interp.h"

namespace tarvelo::gui {

// The one application-wide mouse-wheel binding. Tk on X11 reports wheel turns as
// <Button-4> and <Button-5>, elsewhere as <MouseWheel> with a delta; both reach here, and
// each turn scrolls the areas that say they are active (the shown section's list), so a
// section that stops listening never silences another. Tk thread only.
class WheelDispatcher {
  public:
    // Scroll by this many units; negative is towards the top.
    using Scroll = std::function<void(int units)>;

    explicit WheelDispatcher(tk::Interp& interp);
    // Removes the bindings, which call into this object.
    ~WheelDispatcher();
    WheelDispatcher(const WheelDispatcher&) = delete;
    WheelDispatcher& operator=(const WheelDispatcher&) = delete;

    // `active` is asked at every turn.
    void add(std::function<bool()> active, Scroll scroll);

    // Units for a <MouseWheel> delta: -delta/120, cut toward zero.
    static int units(int delta) { return -delta / 120; }

    void turn(int delta);

  private:
    struct Area {
        std::function<bool()> active;
        Scroll scroll;
    };
    tk::Interp& _interp;
    std::vector<std::string> _commands;
    std::vector<Area> _areas;
};

}  // namespace tarvelo::gui
