#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>

#include "core/recorder/window_list.h"
#include "support/child.h"
#include "support/text.h"
#include "testkit/wait.h"
#include "tk/fixture.h"
#include "tk/pump.h"

namespace tarvelo::core {
namespace {

using tk::testing::DEADLINE;

class RecorderWindowsTest : public tk::testing::TkTest {
  protected:
    const std::string tag = "rw" + std::to_string(::getpid());

    std::string toplevel(const std::string& path, const std::string& title,
                         const std::string& geometry = "200x100+40+40") {
        interp.call({"toplevel", path});
        interp.call({"wm", "title", path, title});
        interp.call({"wm", "geometry", path, geometry});
        return path;
    }

    // Ours only: other suites may show windows on the same display.
    std::vector<OpenWindow> ours(const std::vector<OpenWindow>& windows) const {
        std::vector<OpenWindow> mine;
        std::copy_if(windows.begin(), windows.end(), std::back_inserter(mine),
                     [&](const OpenWindow& w) { return w.title.find(tag) != std::string::npos; });
        return mine;
    }

    bool listed(const std::string& title, const std::string& display = {}) {
        const auto windows = list_open_windows(display);
        return std::any_of(windows.begin(), windows.end(),
                           [&](const OpenWindow& w) { return w.title == title; });
    }

    WindowRect winfo_rect(const std::string& path) {
        return {static_cast<int>(interp.call_int({"winfo", "rootx", path})),
                static_cast<int>(interp.call_int({"winfo", "rooty", path})),
                static_cast<int>(interp.call_int({"winfo", "width", path})),
                static_cast<int>(interp.call_int({"winfo", "height", path}))};
    }
};

TEST_F(RecorderWindowsTest, TitlesAreTrimmedListedOnceAndTheProgramsOwnLeftOut) {
    toplevel(".a", tag + " Editor", "200x100+10+10");
    toplevel(".b", tag + " Editor", "220x120+300+10");
    toplevel(".blank", "    ");
    toplevel(".padded", "  " + tag + " Padded \t");
    toplevel(".pro", "Tarvelo Pro " + tag);
    toplevel(".free", "Tarvelo" + tag);
    toplevel(".hidden", tag + " Hidden");
    interp.call({"wm", "withdraw", ".hidden"});
    toplevel(".last", tag + " Last");
    ASSERT_TRUE(tk::pump_until(
        interp, [&] { return listed(tag + " Last"); }, DEADLINE));

    const auto windows = list_open_windows();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(), [](const OpenWindow& w) {
        return w.title.empty() || w.title.starts_with("Tarvelo") || w.title.front() == ' ';
    }));
    const auto mine = ours(windows);
    ASSERT_EQ(mine.size(), 3u);

    // The server's order decides; of the two editors the one it names first stays.
    std::vector<std::string> expected;
    std::optional<std::uint64_t> first_editor;
    for (const auto& window : platform::top_level_windows()) {
        if (window.title == tag + " Editor" && !first_editor) {
            first_editor = window.id;
            expected.push_back(window.title);
        } else if (window.title == "  " + tag + " Padded \t" || window.title == tag + " Last") {
            expected.push_back(std::string(support::stripped(window.title)));
        }
    }
    ASSERT_EQ(expected.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mine[i].title, expected[i]);
    }
    const auto editor = std::find_if(
        mine.begin(), mine.end(), [&](const OpenWindow& w) { return w.title == tag + " Editor"; });
    EXPECT_EQ(editor->id, first_editor);
    const auto rect = get_window_rect(tag + " Editor");
    EXPECT_EQ(rect, platform::window_rect(*first_editor));
    EXPECT_TRUE(rect == winfo_rect(".a") || rect == winfo_rect(".b"));
    EXPECT_EQ(get_window_rect(tag + " Padded"), winfo_rect(".padded"));
}

TEST_F(RecorderWindowsTest, RectanglesFollowTheWindowAndMayStartOffScreen) {
    toplevel(".w", tag + " Moving", "321x201+-50+-30");
    ASSERT_TRUE(tk::pump_until(
        interp, [&] { return listed(tag + " Moving"); }, DEADLINE));
    const auto rect = get_window_rect(tag + " Moving");
    ASSERT_TRUE(rect);
    EXPECT_EQ(*rect, (WindowRect{-50, -30, 321, 201}));

    interp.call({"wm", "geometry", ".w", "400x300+100+200"});
    const WindowRect moved{100, 200, 400, 300};
    EXPECT_TRUE(tk::pump_until(
        interp,
        [&] { return winfo_rect(".w") == moved && get_window_rect(tag + " Moving") == moved; },
        DEADLINE));

    EXPECT_FALSE(get_window_rect(""));
    EXPECT_FALSE(get_window_rect(tag + " No such window"));
    interp.call({"destroy", ".w"});
    ASSERT_TRUE(tk::pump_until(
        interp, [&] { return !listed(tag + " Moving"); }, DEADLINE));
    EXPECT_FALSE(get_window_rect(tag + " Moving"));
}

TEST_F(RecorderWindowsTest, NoDisplayGivesNothing) {
    EXPECT_TRUE(list_open_windows(":4077").empty());
    EXPECT_FALSE(get_window_rect("anything", ":4077"));
}

// How long a server, a window manager or a wish of the test's own may take to come up
// on a machine busy with other suites. It bounds only a failure.
constexpr std::chrono::milliseconds START_LIMIT{30'000};

// A display of our own with a window manager, which lists its clients in
// _NET_CLIENT_LIST and puts each in a frame of its own.
class ManagedDisplay {
  public:
    // Servers that suites start side by side can contend for one display number, and
    // the manager then finds no server: such a start is tried again on a new server.
    ManagedDisplay() {
        for (int attempt = 0; attempt < 3 && !_ready; ++attempt) {
            start();
        }
    }

    bool ready() const { return _ready; }
    const std::string& name() const { return _name; }
    // What the server and the manager said, for a failure's message.
    const std::string& output() const { return _output; }

  private:
    void start() {
        _manager.reset();
        _server.reset();
        _name.clear();
        support::ChildOptions server;
        server.argv = {"Xvfb", "-displayfd",  "1",         "-screen",
                       "0",    "1024x768x24", "-nolisten", "tcp"};
        _server.emplace(support::Child::spawn(server));
        testkit::wait_until(
            [&] {
                read_output();
                return !_name.empty() || !_server;
            },
            START_LIMIT);
        if (_name.empty()) {
            return;
        }
        support::ChildOptions manager;
        manager.argv = {"openbox", "--sm-disable"};
        manager.environment = {{"DISPLAY", _name}};
        _manager.emplace(support::Child::spawn(manager));
        // Windows made before the manager has taken the screen may stay unmanaged.
        testkit::wait_until(
            [&] {
                read_output();
                if (!_manager) {
                    return true;
                }
                support::ChildOptions probe;
                probe.argv = {"xprop", "-display", _name, "-root", "_NET_SUPPORTING_WM_CHECK"};
                _ready = support::run(probe).out.find("window id") != std::string::npos;
                return _ready;
            },
            START_LIMIT);
        _ready = _ready && _manager;
    }

    // Keeps the pipes of both from filling, and the display's number from Xvfb.
    void read_output() {
        const auto read = [&](std::optional<support::Child>& child, const std::string& who) {
            if (!child) {
                return;
            }
            const auto exit = child->read_lines_for(
                [&](std::string_view line, support::Stream from) {
                    if (who == "Xvfb" && from == support::Stream::out && _name.empty()) {
                        _name = ":" + std::string(line);
                    }
                    _output += who + ": " + std::string(line) + "\n";
                },
                std::chrono::milliseconds(10));
            if (exit) {
                _output += who + " ended\n";
                child.reset();
            }
        };
        read(_server, "Xvfb");
        read(_manager, "openbox");
    }

    std::optional<support::Child> _server;
    std::string _name;
    std::optional<support::Child> _manager;
    std::string _output;
    bool _ready = false;
};

// Another program's windows, made by a wish of its own on `display` and driven through
// its input. Our Tk never connects to a display that the test ends: Tk keeps every
// display it opened until the process exits and dies of a server that went away.
class Wish {
  public:
    explicit Wish(const std::string& display) {
        support::ChildOptions options;
        options.argv = {"wish"};
        options.environment = {{"DISPLAY", display}};
        options.stdin_pipe = true;
        _child.emplace(support::Child::spawn(options));
        eval("fconfigure stdout -buffering line; wm withdraw .");
    }

    // Runs `script` (the test's own words) and returns its result; empty when wish
    // does not answer.
    std::string eval(const std::string& script) {
        _child->write_stdin("puts [" + script + "]\n");
        std::optional<std::string> reply;
        testkit::wait_until(
            [&] {
                _child->read_lines_for(
                    [&](std::string_view line, support::Stream from) {
                        if (from == support::Stream::out && !reply) {
                            reply = std::string(line);
                        }
                    },
                    std::chrono::milliseconds(20));
                return reply.has_value();
            },
            START_LIMIT);
        return reply.value_or("");
    }

    WindowRect rect(const std::string& path) {
        std::istringstream numbers(eval("list [winfo rootx " + path + "] [winfo rooty " + path +
                                        "] [winfo width " + path + "] [winfo height " + path +
                                        "]"));
        WindowRect rect;
        numbers >> rect.x >> rect.y >> rect.w >> rect.h;
        return rect;
    }

  private:
    std::optional<support::Child> _child;
};

TEST_F(RecorderWindowsTest, WithAWindowManagerItsClientListIsUsed) {
    ManagedDisplay display;
    ASSERT_TRUE(display.ready()) << display.output();
    Wish wish(display.name());  // ends before the display does

    wish.eval("toplevel .m; wm title .m {  " + tag + " Managed }; wm geometry .m 300x200+60+70");
    wish.eval("toplevel .hidden; wm title .hidden {" + tag +
              " Withdrawn}; wm geometry .hidden 100x100+400+70; wm withdraw .hidden");
    ASSERT_TRUE(
        testkit::wait_until([&] { return listed(tag + " Managed", display.name()); }, START_LIMIT));

    const auto mine = ours(list_open_windows(display.name()));
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].title, tag + " Managed");
    // The frame the manager draws around the window is not part of the rectangle.
    EXPECT_TRUE(testkit::wait_until(
        [&] { return get_window_rect(tag + " Managed", display.name()) == wish.rect(".m"); },
        START_LIMIT));
    // Listed is the window itself, which the capture grabs, not the manager's frame.
    EXPECT_NE(mine[0].id, std::stoull(wish.eval("wm frame .m"), nullptr, 16));
}

}  // namespace
}  // namespace tarvelo::core
