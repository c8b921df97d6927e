#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/settings.h"
#include "gui/frame/screen_host.h"
#include "gui/frame/wheel_dispatcher.h"
#include "gui/kit/widget_kit.h"
#include "i18n/translator.h"
#include "tk/interp.h"
#include "tk/scripted_dialogs.h"

namespace tarvelo::bench {

// Points the program's home, settings and data folders into `home`.
inline void use_as_home(const std::filesystem::path& home) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
}

// The window a screen benchmark draws into: the toplevel ".w", 980 x 720, and what a
// screen needs of its host (Spanish texts; settings and icons in `home`).
struct BenchWindow {
    explicit BenchWindow(const std::filesystem::path& home)
        : kit(prepared(interp), home), settings(home / "settings.json") {}

    tk::Interp interp;
    gui::WidgetKit kit;
    i18n::Translator translator{"es"};
    core::Settings settings;
    tk::ScriptedDialogs dialogs;
    gui::WheelDispatcher wheel{interp};
    gui::ScreenHost host{interp,
                         kit,
                         translator,
                         settings,
                         dialogs,
                         wheel,
                         [](const std::string&, const std::string&) {}};

  private:
    static tk::Interp& prepared(tk::Interp& interp) {
        interp.call({"wm", "withdraw", "."});
        interp.call({"toplevel", ".w"});
        interp.call({"wm", "geometry", ".w", "980x720+0+0"});
        return interp;
    }
};

}  // namespace tarvelo::bench
