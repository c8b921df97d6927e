#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "gui/kit/fonts.h"
#include "gui/kit/widget_kit.h"
#include "i18n/translator.h"
#include "tk/dialogs.h"
#include "tk/interp.h"

namespace tarvelo::gui {

class WheelDispatcher;

// What the download and library screens use of the window. The window fills it from its
// own members; tests fill it from theirs. Every reference outlives the screens.
struct ScreenHost {
    tk::Interp& interp;
    WidgetKit& kit;
    // Read at each use, so texts made later follow a change of language.
    const i18n::Translator& translator;
    core::Settings& settings;
    tk::Dialogs& dialogs;
    WheelDispatcher& wheel;
    // The window's status line: text and level ("info", "success", "warning", "error").
    std::function<void(const std::string& text, const std::string& level)> show_status;

    std::string t(std::string_view key, const i18n::Values& values = {}) const {
        return translator.t(key, values);
    }
    // A font of the interface family ("Segoe UI" and its stand-ins).
    tk::Word font(int size, std::initializer_list<std::string> styles = {}) const {
        return kit.fonts().ui(size, styles);
    }
};

}  // namespace tarvelo::gui
