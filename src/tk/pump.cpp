#include "tk/pump.h"

#include <tcl.h>

namespace tarvelo::tk {
namespace {

// How long one turn may block: a condition another thread changes without a Tcl event is
// still seen this soon.
constexpr int TURN_MS = 5;

void wake(ClientData) noexcept {}

}  // namespace

bool pump_until(Interp&, const std::function<bool()>& condition,
                std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        const Tcl_TimerToken turn = Tcl_CreateTimerHandler(TURN_MS, wake, nullptr);
        Tcl_DoOneEvent(TCL_ALL_EVENTS);
        Tcl_DeleteTimerHandler(turn);
    }
    return true;
}

void pump_idle(Interp& interp) {
    interp.call({"update"});
}

}  // namespace tarvelo::tk
