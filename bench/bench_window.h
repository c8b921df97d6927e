#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "core/settings.h"
#include "gui/frame/screen_host.h"
#include "gui/frame/styles.h"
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

// The window a screen benchmark draws into: the toplevel ".w", 980 x 720, styled as the
// program's, and what a screen needs of its host (Spanish texts, the program's icons,
// settings in `home`). The status line's last message is kept in `status`.
struct BenchWindow {
    explicit BenchWindow(const std::filesystem::path& home)
        : kit(prepared(interp),
              std::filesystem::path(TARVELO_TEST_SOURCE_DIR).parent_path() / "assets" / "icons"),
          settings(home / "settings.json") {
        gui::apply_styles(interp, kit.fonts());
    }

    tk::Interp interp;
    gui::WidgetKit kit;
    i18n::Translator translator{"es"};
    core::Settings settings;
    tk::ScriptedDialogs dialogs;
    gui::WheelDispatcher wheel{interp};
    std::pair<std::string, std::string> status;  // text, level
    gui::ScreenHost host{interp,
                         kit,
                         translator,
                         settings,
                         dialogs,
                         wheel,
                         [this](const std::string& text, const std::string& level) {
                             status = {text, level};
                         }};

  private:
    static tk::Interp& prepared(tk::Interp& interp) {
        interp.call({"wm", "withdraw", "."});
        interp.call({"toplevel", ".w"});
        interp.call({"wm", "geometry", ".w", "980x720+0+0"});
        return interp;
    }
};

}  // namespace tarvelo::bench
