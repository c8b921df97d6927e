/*
 * Builds the window's menu bar with its file, tools and help menus. add_menu turns a list of
 * entries into one drop-down menu and hangs it on the bar, and _build_menu supplies the entries as
 * lambdas that call back into the app. The lambdas reach the app's members when an item is
 * clicked, not while the menu is built.
 */
#include <functional>
#include <vector>

#include "gui/frame/app.h"
#include "gui/kit/colors.h"

namespace tarvelo::gui {
namespace {

// A command entry, or a separator when it has no action.
struct MenuEntry {
    std::string label;
    std::function<void()> action;
};

// Appends one drop-down to the bar. Tk numbers cascades in the order they are added, so the order
// of the calls in _build_menu sets each menu's index.
void add_menu(tk::Interp& interp, const std::string& bar, const std::string& name,
              const std::string& label, const std::vector<MenuEntry>& entries) {
    const std::string menu = bar + "." + name;
    interp.call({"menu", menu, "-tearoff", 0, "-bg", COLORS.menu_bg, "-fg", COLORS.menu_fg,
                 "-activebackground", COLORS.accent, "-activeforeground", "white"});
    for (const MenuEntry& entry : entries) {
        // An empty std::function tests false, which is how the bare {} in an entry list becomes a
        // separator line.
        if (!entry.action) {
            interp.call({menu, "add", "separator"});
            continue;
        }
        // The action is copied into the callback because the entry list is a temporary that is
        // gone once add_menu returns, long before a click.
        interp.call({menu, "add", "command", "-label", entry.label, "-command",
                     interp.command([action = entry.action](const auto&) { action(); }, menu)});
    }
    interp.call({bar, "add", "cascade", "-label", label, "-menu", menu});
}

}  // namespace

void TarveloApp::_build_menu() {
    const std::string bar = ".menubar";
    // No tear-off line on the bar either: its cascades keep the indices 0, 1 and 2.
    _interp.call({"menu", bar, "-tearoff", 0, "-bg", COLORS.menu_bg, "-fg", COLORS.menu_fg,
                  "-activebackground", COLORS.accent, "-activeforeground", "white", "-relief",
                  "flat", "-borderwidth", 0});
    add_menu(
        _interp, bar, "file", t("file"),
        {{t("settings"), [this] { _show_settings(); }}, {}, {t("exit"), [this] { _on_close(); }}});
    add_menu(_interp, bar, "tools", t("tools"),
             {{t("nav_library"), [this] { _show_section("library"); }},
              {},
              {t("update_ytdlp"), [this] { _maintenance->update_ytdlp(); }}});
    add_menu(_interp, bar, "help", t("help"),
             {{t("about"), [this] { _show_about(); }},
              {t("check_updates"), [this] { _maintenance->check_updates(); }}});
    _interp.call({root, "configure", "-menu", bar});
}

}  // namespace tarvelo::gui
