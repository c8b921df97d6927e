/*
 * Sends the wheel turns Tk reports to the areas that are active at that moment. The bindings sit
 * on the tag "all", so widgets need none of their own, and both kinds of event end in turn() as a
 * delta.
 */
#include "gui/frame/wheel_dispatcher.h"

namespace tarvelo::gui {

namespace {
constexpr const char* SEQUENCES[] = {"<MouseWheel>", "<Button-4>", "<Button-5>"};
}

WheelDispatcher::WheelDispatcher(tk::Interp& interp) : _interp(interp) {
    _commands.push_back(
        interp.bind("all", SEQUENCES[0], [this](const tk::Event& event) { turn(event.delta); }));
    // Button events carry no delta, so one notch is supplied: 120 becomes -1 unit, towards the
    // top.
    _commands.push_back(interp.bind("all", SEQUENCES[1], [this](const tk::Event&) { turn(120); }));
    _commands.push_back(interp.bind("all", SEQUENCES[2], [this](const tk::Event&) { turn(-120); }));
}

WheelDispatcher::~WheelDispatcher() {
    try {
        // Bindings go before the commands they call, so no wheel event can name a deleted command.
        for (const char* sequence : SEQUENCES) {
            _interp.call({"bind", "all", sequence, ""});
        }
        for (const std::string& name : _commands) {
            _interp.delete_command(name);
        }
    } catch (const std::exception&) {
        // The interpreter is going too; its end removes the bindings.
    }
}

void WheelDispatcher::add(std::function<bool()> active, Scroll scroll) {
    _areas.push_back({std::move(active), std::move(scroll)});
}

void WheelDispatcher::turn(int delta) {
    const int n = units(delta);
    // A delta under one notch, such as 60, gives 0 units and is dropped, not saved up for the next
    // turn.
    if (n == 0) {
        return;
    }
    // Copied: a scroll may run Tk events that add an area.
    const std::vector<Area> areas = _areas;
    for (const Area& area : areas) {
        if (area.active()) {
            area.scroll(n);
        }
    }
}

}  // namespace tarvelo::gui
