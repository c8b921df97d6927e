/*
 * Answers questions about windows and the screen over short-lived X connections. Each public
 * function builds a Connection, which opens the display and marks it as the one whose errors this
 * thread swallows, and then sends its requests. Because X reports errors late, the functions that
 * ask about windows call failed() to learn whether one vanished. Titles and the client list both
 * come through read_property, which owns the memory that Xlib hands out.
 */
#include "platform/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace tarvelo::platform {

namespace {

// Xlib's error handler is one per process and its default ends the program. Ours
// swallows the errors of the connection this thread is working on (a window can
// vanish between two requests) and hands every other error to the handler that was
// there before, such as Tk's.
thread_local Display* trapped_display = nullptr;
// Set by trap_errors and cleared by Connection::failed().
thread_local bool error_seen = false;
XErrorHandler previous_handler = nullptr;

int trap_errors(Display* display, XErrorEvent* event) {
    if (display == trapped_display) {
        error_seen = true;
        return 0;
    }
    return previous_handler != nullptr ? previous_handler(display, event) : 0;
}

// Installing twice would record trap_errors as its own predecessor, and passing on a foreign error
// would then recurse without end.
void install_handler_once() {
    static std::once_flag once;
    std::call_once(once, [] { previous_handler = XSetErrorHandler(trap_errors); });
}

// One private connection, closed when it goes.
class Connection {
  public:
    // At most one Connection may live per thread at a time, since a second one would take over
    // trapped_display. The name is copied because a string_view need not end in a zero, which
    // XOpenDisplay relies on.
    explicit Connection(std::string_view name) {
        install_handler_once();
        const std::string text(name);
        _display = XOpenDisplay(text.empty() ? nullptr : text.c_str());
        trapped_display = _display;
        error_seen = false;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        // The display stays trapped while it closes, as XCloseDisplay can still deliver errors
        // from earlier requests.
        if (_display != nullptr) {
            XCloseDisplay(_display);
        }
        trapped_display = nullptr;
    }

    Display* get() const { return _display; }
    explicit operator bool() const { return _display != nullptr; }

    // True when a request since the last check failed.
    bool failed() {
        // Requests are buffered and their errors arrive later, so only after this round trip does
        // error_seen cover all that was sent. Reading it also resets it, which ties an error to
        // the requests since the last check. The connection must be open.
        XSync(_display, False);
        return std::exchange(error_seen, false);
    }

  private:
    Display* _display = nullptr;
};

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data != nullptr) {
            XFree(data);
        }
    }
};

// `count` is in items of `format` bits (8, 16 or 32), not in bytes.
struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    std::unique_ptr<unsigned char, XFreeDeleter> data;
};

std::optional<Property> read_property(Display* display, Window window, Atom name) {
    // None comes from XInternAtom when the server has no such atom, and then no window can have
    // the property.
    if (name == None) {
        return std::nullopt;
    }
    Property property;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display, window, name, 0, 1 << 20, False, AnyPropertyType,
                           &property.type, &property.format, &property.count, &after, &data);
    // Taken over before the checks, so that the early return frees it too.
    property.data.reset(data);
    if (status != Success || property.type == None) {
        return std::nullopt;
    }
    return property;
}

// Latin-1 codes equal the first 256 Unicode code points, so a byte from 0x80 up becomes two: 0xE9
// (é) gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. The loop variable is unsigned so that such
// bytes do not turn negative.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string text;
    for (const unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// Tries _NET_WM_NAME first and takes it only as non-empty UTF-8; anything else falls through to
// WM_NAME, whose type decides the conversion. An empty result means no usable title, and
// top_level_windows then drops the window.
std::string window_title(Display* display, Window window) {
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", True);
    const Atom utf8_string = XInternAtom(display, "UTF8_STRING", True);
    if (const auto name = read_property(display, window, net_wm_name);
        name && name->type == utf8_string && name->format == 8 && name->count > 0) {
        return std::string(reinterpret_cast<const char*>(name->data.get()), name->count);
    }
    const auto name = read_property(display, window, XA_WM_NAME);
    if (!name || name->format != 8 || name->count == 0) {
        return {};
    }
    const std::string_view bytes(reinterpret_cast<const char*>(name->data.get()), name->count);
    if (name->type == XA_STRING) {
        return latin1_to_utf8(bytes);
    }
    if (name->type == utf8_string) {
        return std::string(bytes);
    }
    // COMPOUND_TEXT and the like: let Xlib convert.
    XTextProperty text{name->data.get(), name->type, name->format, name->count};
    char** list = nullptr;
    int count = 0;
    std::string result;
    // Negative results are errors, while a positive one counts characters that could not be
    // converted; such a title is still used. Only the first string of the list is taken.
    if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && count > 0 &&
        list != nullptr) {
        result = list[0];
    }
    if (list != nullptr) {
        XFreeStringList(list);
    }
    return result;
}

// nullopt means there is no usable list and makes top_level_windows fall back on
// viewable_children; a list that is present but empty is an answer and stands.
std::optional<std::vector<Window>> client_list(Display* display, Window root) {
    const Atom atom = XInternAtom(display, "_NET_CLIENT_LIST", True);
    const auto property = read_property(display, root, atom);
    if (!property || property->type != XA_WINDOW || property->format != 32) {
        return std::nullopt;
    }
    // Format 32 data comes as an array of long, whatever the size of long.
    const auto* ids = reinterpret_cast<const unsigned long*>(property->data.get());
    return std::vector<Window>(ids, ids + property->count);
}

std::vector<Window> viewable_children(Display* display, Window root) {
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree(display, root, &root_return, &parent, &children, &count) == 0) {
        return result;
    }
    std::unique_ptr<Window, XFreeDeleter> owned(children);
    // The server lists the bottom window first; the topmost comes first here.
    for (unsigned int i = count; i-- > 0;) {
        // A window gone since XQueryTree makes the call return 0 and is skipped. override_redirect
        // marks windows that bypass the window manager, such as menus and tooltips.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.override_redirect == False) {
            result.push_back(children[i]);
        }
    }
    return result;
}

}  // namespace

std::vector<X11Window> top_level_windows(std::string_view display_name) {
    Connection connection(display_name);
    std::vector<X11Window> windows;
    if (!connection) {
        return windows;
    }
    Display* display = connection.get();
    const Window root = DefaultRootWindow(display);
    auto candidates = client_list(display, root);
    if (!candidates) {
        candidates = viewable_children(display, root);
    }
    // A window that went while the candidates were gathered must not cost the first one.
    connection.failed();
    for (const Window window : *candidates) {
        std::string title = window_title(display, window);
        // Checked once per window, so an error costs only the window whose title was being read.
        if (connection.failed() || title.empty()) {
            continue;  // gone meanwhile, or nothing to show
        }
        windows.push_back({static_cast<std::uint64_t>(window), std::move(title)});
    }
    return windows;
}

std::optional<WindowRect> window_rect(std::uint64_t id, std::string_view display_name) {
    Connection connection(display_name);
    if (!connection || id == 0) {
        return std::nullopt;
    }
    Display* display = connection.get();
    const Window window = static_cast<Window>(id);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || connection.failed()) {
        return std::nullopt;
    }
    // The attributes' own x and y are relative to the parent, often a window manager's frame.
    // Translating the window's corner (0, 0) to the root gives the true place: a borderless window
    // at (4, 28) in a frame at (100, 100) comes out at (104, 128).
    int x = 0;
    int y = 0;
    Window child = 0;
    if (XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child) == 0 ||
        connection.failed()) {
        return std::nullopt;
    }
    if (attributes.width <= 0 || attributes.height <= 0) {
        return std::nullopt;
    }
    return WindowRect{x, y, attributes.width, attributes.height};
}

std::optional<X11Screen> default_screen(std::string_view display_name) {
    Connection connection(display_name);
    if (!connection) {
        return std::nullopt;
    }
    Display* display = connection.get();
    const int screen = DefaultScreen(display);
    // DisplayString points into the connection's own memory; the std::string copies it before
    // `connection` closes on return.
    return X11Screen{DisplayString(display), DisplayWidth(display, screen),
                     DisplayHeight(display, screen)};
}

}  // namespace tarvelo::platform
