#pragma once

#include <chrono>
#include <functional>

#include "tk/interp.h"

namespace tarvelo::tk {

// Runs the event loop until `condition` holds or `deadline` has passed; returns whether it
// holds. For tests, which wait on a condition instead of sleeping. Tk thread only.
bool pump_until(Interp& interp, const std::function<bool()>& condition,
                std::chrono::milliseconds deadline);

// Handles every event that is pending now, idle work and geometry included (Tk's "update").
void pump_idle(Interp& interp);

}  // namespace tarvelo::tk
