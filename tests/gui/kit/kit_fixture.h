#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "gui/kit/widget_kit.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"
#include "tk/interp.h"
#include "tk/pump.h"

namespace tarvelo::gui::testing {

// Long enough for a loaded machine; a passing test returns far sooner.
using testkit::DEADLINE;

// A fresh Tk and kit for each test, with a shown window `.w` to build controls in (events
// reach only mapped windows). The window sits in the top left corner, away from the
// pointer, so no real <Enter> reaches it. Icons come from the empty folder `icons`.
class KitTest : public ::testing::Test {
  protected:
    KitTest() : kit(interp, icons.path()) {
        interp.call({"wm", "withdraw", "."});
        interp.call({"toplevel", ".w", "-bg", COLORS.bg});
        interp.call({"wm", "geometry", ".w", "640x400+0+0"});
        tk::pump_idle(interp);
    }

    std::string cget(const std::string& path, const std::string& option) {
        return interp.call({path, "cget", option});
    }

    // The name of the image a label shows.
    std::string shown(const std::string& label) { return cget(label, "-image"); }

    void generate(const std::string& path, const std::string& event) {
        interp.call({"event", "generate", path, event});
    }

    void show(const std::string& path) {
        interp.call({"pack", path, "-anchor", "nw"});
        tk::pump_idle(interp);
    }

    int measure(const FontSpec& font, std::string_view text) {
        return static_cast<int>(interp.call_int(
            {"font", "measure", kit.fonts().measuring(font, 10, true), "-displayof", ".", text}));
    }

    int linespace(const FontSpec& font) {
        return static_cast<int>(
            interp.call_int({"font", "metrics", kit.fonts().measuring(font, 10, true), "-displayof",
                             ".", "-linespace"}));
    }

    static std::array<std::uint8_t, 4> pixel(const PhotoPtr& photo, int x, int y) {
        const auto rgba = photo->read();
        const std::size_t at = (static_cast<std::size_t>(y) * photo->width() + x) * 4;
        return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
    }

    tk::Interp interp;
    testkit::TempDir icons{"tarvelo-icons"};
    WidgetKit kit;
};

}  // namespace tarvelo::gui::testing
