/*
 * Turns the X server's top-level windows into the titles offered for capture, and finds a window
 * again from such a title. Listing and lookup strip titles the same way, and each asks the
 * platform layer anew, so a rectangle is never taken from an older listing.
 */
#include "core/recorder/window_list.h"

#include <algorithm>

#include "core/constants.h"
#include "support/text.h"

namespace tarvelo::core {

namespace {

bool is_own_window(std::string_view title) {
    // "Tarvelo Pro" begins with "Tarvelo", so one test covers both names.
    static_assert(APP_NAME_PRO.substr(0, APP_NAME_FREE.size()) == APP_NAME_FREE);
    // substr clamps to the title's length, so a title shorter than the name compares unequal
    // instead of throwing.
    return title.substr(0, APP_NAME_FREE.size()) == APP_NAME_FREE;
}

}  // namespace

std::vector<OpenWindow> select_open_windows(const std::vector<platform::X11Window>& windows) {
    std::vector<OpenWindow> listed;
    for (const auto& window : windows) {
        const std::string title(support::stripped(window.title));
        // Compared after stripping: "Notes" and " Notes " become one entry with the first window's
        // id.
        const bool seen = std::any_of(listed.begin(), listed.end(),
                                      [&](const OpenWindow& open) { return open.title == title; });
        if (!title.empty() && !seen) {
            listed.push_back({title, window.id});
        }
    }
    std::erase_if(listed, [](const OpenWindow& open) { return is_own_window(open.title); });
    return listed;
}

std::vector<OpenWindow> list_open_windows(std::string_view display) {
    return select_open_windows(platform::top_level_windows(display));
}

std::optional<WindowRect> get_window_rect(std::string_view title, std::string_view display) {
    if (title.empty()) {
        return std::nullopt;
    }
    // By the listed (trimmed) title, so every title the list offers is found again.
    for (const auto& window : platform::top_level_windows(display)) {
        // Among equal titles the first match wins, as in the list.
        if (support::stripped(window.title) == title) {
            return platform::window_rect(window.id, display);
        }
    }
    return std::nullopt;
}

}  // namespace tarvelo::core
