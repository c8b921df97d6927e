#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testkit/wait.h"
#include "tk/interp.h"
#include "tk/pump.h"

namespace tarvelo::tk::testing {

// Long enough for a loaded machine; a passing test returns far sooner.
using testkit::DEADLINE;

// Texts that break a binding which lets data become script or options.
inline const std::vector<std::string> HOSTILE_TEXTS = {
    "[exit 1]",
    "$x",
    "{",
    "}",
    "\"",
    ";",
    "\\",
    "first line\nsecond line",
    "ñandú – 日本語 – العربية",
    "mic 🎙 bell 🔔",
    "-text",
    "-displayof",
    "",
    "{*}{a b} [list $y] ; exit",
    "tab\there \\n not a newline",
    "  spaced  ",
};

// A fresh Tk for each test, with the root window withdrawn so nothing flashes.
class TkTest : public ::testing::Test {
  protected:
    TkTest() { interp.call({"wm", "withdraw", "."}); }

    // A shown top-level window: events reach only mapped windows.
    std::string shown_toplevel(const std::string& path = ".t") {
        interp.call({"toplevel", path});
        interp.call({"wm", "geometry", path, "300x200+0+0"});
        pump_idle(interp);
        return path;
    }

    bool command_exists(const std::string& name) {
        return !interp.call({"info", "commands", name}).empty();
    }

    Interp interp;
};

}  // namespace tarvelo::tk::testing
