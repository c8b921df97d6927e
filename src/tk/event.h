#pragma once

#include <string>
#include <vector>

namespace tarvelo::tk {

// The fields of a Tk event that a bound callback receives. Fields that do not apply to the
// event type are zero or empty.
struct Event {
    std::string widget;  // %W: path of the window that got the event
    int x = 0;           // %x, %y: pointer position inside that window
    int y = 0;
    int x_root = 0;  // %X, %Y: pointer position on the screen
    int y_root = 0;
    int delta = 0;       // %D: <MouseWheel> rotation
    std::string keysym;  // %K: key name, e.g. "Return"
    std::string text;    // %A: the character a key press typed
    int button = 0;      // %b: mouse button number
    int state = 0;       // %s: modifier and button mask
    int width = 0;       // %w, %h: new size in <Configure>
    int height = 0;
};

// The substitutions every bound callback is called with, in the order parse_event reads them.
inline constexpr const char* EVENT_FIELDS = "%W %x %y %X %Y %D %K %A %b %s %w %h";

// Reads the arguments Tk substituted for EVENT_FIELDS.
Event parse_event(const std::vector<std::string>& fields);

}  // namespace tarvelo::tk
