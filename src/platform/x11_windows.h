#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::platform {

// A top-level window as the X server names it; the title is UTF-8, untrimmed.
struct X11Window {
    std::uint64_t id = 0;
    std::string title;
    bool operator==(const X11Window&) const = default;
};

// In root coordinates; the window's own area, without a window manager's frame.
struct WindowRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const WindowRect&) const = default;
};

struct X11Screen {
    std::string display;  // the name the connection was made with, ":0" or ":0.0"
    int width = 0;
    int height = 0;
};

// Each call opens its own connection to `display` (empty: $DISPLAY) and closes it
// before returning; X errors on it are swallowed, errors on other connections (Tk's)
// still reach their handler. Safe from any thread. No display, no answer: empty,
// nullopt.

// The application windows: the window manager's client list (_NET_CLIENT_LIST) when
// one runs, else the viewable top-level children of the root. Windows without a
// title are left out. Titles come from _NET_WM_NAME, else WM_NAME.
std::vector<X11Window> top_level_windows(std::string_view display = {});

// Where the window is now; nullopt when it is gone or has no area.
std::optional<WindowRect> window_rect(std::uint64_t id, std::string_view display = {});

// The default screen's size.
std::optional<X11Screen> default_screen(std::string_view display = {});

}  // namespace tarvelo::platform
