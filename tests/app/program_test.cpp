// The real program, started as a user starts it, on the test's X display.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/folders.h"
#include "support/child.h"

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarvelo {
namespace {

using namespace std::chrono_literals;

// Windows come and go while the tree is walked (the splash closes): an error about one
// already gone must not end the test, as Xlib's default handler would.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

std::optional<Window> find_window(Display* display, Window parent, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, parent, &name) != 0 && name != nullptr) {
        const bool match = title == name;
        XFree(name);
        if (match) {
            return parent;
        }
    }
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        found = find_window(display, children[i], title);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// What a window manager sends when the user clicks the close button.
void send_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

support::ChildOptions xvfb_options() {
    support::ChildOptions options;
    options.argv = {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"};
    return options;
}

// A display of the test's own, so no other test's window can be taken for ours. Servers
// that suites start side by side can contend for one display number, leaving one that
// no client reaches: such a server is replaced by a new one.
class PrivateDisplay {
  public:
    PrivateDisplay() {
        for (int attempt = 0; attempt < 3 && _name.empty(); ++attempt) {
            start();
        }
    }
    ~PrivateDisplay() {
        if (_server) {
            _server->terminate();
        }
    }

    const std::string& name() const { return _name; }

  private:
    void start() {
        _server.emplace(support::Child::spawn(xvfb_options()));
        std::string name;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (name.empty() && std::chrono::steady_clock::now() < deadline) {
            if (_server->read_lines_for(
                    [&](std::string_view line, support::Stream from) {
                        if (from == support::Stream::out && !line.empty()) {
                            name = ":" + std::string(line);
                        }
                    },
                    50ms)) {
                break;
            }
        }
        if (Display* probe = name.empty() ? nullptr : XOpenDisplay(name.c_str())) {
            XCloseDisplay(probe);
            _name = name;
            return;
        }
        _server->terminate();
        _server.reset();
    }

    std::optional<support::Child> _server;
    std::string _name;
};

TEST(Program, ShowsItsWindowAndEndsWithStatusZeroWhenTheWindowIsClosed) {
    PrivateDisplay screen;
    ASSERT_FALSE(screen.name().empty());
    platform::TempDir home;
    support::ChildOptions options;
    options.argv = {std::string(TARVELO_TEST_BINARY_DIR) + "/TarveloPro"};
    options.environment = {
        {"HOME", home.path().string()}, {"XDG_DATA_HOME", ""}, {"DISPLAY", screen.name()}};
    options.time_limit = 60s;
    auto program = support::Child::spawn(options);

    Display* display = XOpenDisplay(screen.name().c_str());
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(ignore_errors);
    std::optional<Window> window;
    std::string output;
    const auto collect = [&](std::string_view line, support::Stream) {
        output += std::string(line) + "\n";
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!window && std::chrono::steady_clock::now() < deadline) {
        ASSERT_FALSE(program.read_lines_for(collect, 50ms)) << "ended early: " << output;
        window = find_window(display, DefaultRootWindow(display), "Tarvelo Pro v1.1.12");
    }
    ASSERT_TRUE(window) << output;
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / ".local/share/TarveloPro"));

    send_close(display, *window);
    XCloseDisplay(display);
    const support::ChildExit exit = program.read_lines(collect);
    EXPECT_EQ(exit.exit_code, 0) << output;
    EXPECT_FALSE(exit.timed_out);
}

}  // namespace
}  // namespace tarvelo
