#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11_windows.h"

namespace tarvelo::core {

// A window the screen recorder can capture: the title it shows, and the id the
// capture uses (CaptureSource::window_id).
struct OpenWindow {
    std::string title;
    std::uint64_t id = 0;
    bool operator==(const OpenWindow&) const = default;
};

// The same keys as a region: left, top, width, height in screen pixels.
using WindowRect = platform::WindowRect;

// The titles to offer, from the windows in the server's order: each title without the
// blanks at its ends, blank titles dropped, each title once (the first window keeps
// it), and the program's own windows (titles beginning with "Tarvelo") left out.
std::vector<OpenWindow> select_open_windows(const std::vector<platform::X11Window>& windows);

// select_open_windows over the windows of the display. Empty without a display.
std::vector<OpenWindow> list_open_windows(std::string_view display = {});

// Where the window that list_open_windows lists under `title` is now; nullopt for an
// empty title (no X call), a window that is gone, or one without area.
std::optional<WindowRect> get_window_rect(std::string_view title, std::string_view display = {});

}  // namespace tarvelo::core
