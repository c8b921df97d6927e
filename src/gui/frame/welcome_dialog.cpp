/*
 * Shows a short introduction in a dialog over the main window, unless a stored setting hides it.
 * _show_welcome makes the window and its helpers fill a padded frame from top to bottom, since
 * pack stacks widgets in the order of the calls. Centring comes last because it needs the size of
 * the finished content. Nothing here waits for the dialog: the accept button's command runs later,
 * stores the choice and destroys the window.
 */
#include "gui/frame/welcome_dialog.h"

#include <algorithm>
#include <memory>

#include "core/settings_keys.h"
#include "gui/frame/app.h"
#include "gui/kit/colors.h"

namespace tarvelo::gui {
namespace {

// Halves rounding down, also below zero, where plain division would cut toward zero: -5 gives -((5
// + 1) / 2) = -3, not -2. A dialog larger than the window so follows the same rounding as a
// smaller one.
int floor_half(int value) {
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

}  // namespace

bool is_truthy(const nlohmann::ordered_json& value) {
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0;
    }
    if (value.is_string()) {
        return !value.get_ref<const std::string&>().empty();
    }
    if (value.is_array() || value.is_object()) {
        return !value.empty();
    }
    // What is left, null above all, counts as off.
    return false;
}

std::pair<int, int> centred_over(int x, int y, int width, int height, int w, int h) {
    // A 460 wide dialog over an 800 wide window at x = 100 lands at 100 + 170 = 270. Over a 300
    // wide window at x = 20 it would be 20 - 80 = -60, which becomes 0. The limit is applied to
    // the sum, so a negative half alone is still used.
    return {std::max(x + floor_half(width - w), 0), std::max(y + floor_half(height - h), 0)};
}

void TarveloApp::_maybe_show_welcome() {
    // The default of false makes a missing setting show the dialog, as on a first start.
    if (!is_truthy(settings.get(core::keys::HIDE_WELCOME, false))) {
        _show_welcome();
    }
}

namespace {

// The icon, the title and the paragraph on how a download works.
void build_welcome_heading(TarveloApp& app, const std::string& pad) {
    tk::Interp& interp = app.interp();
    // Without the icon the accent box stays, empty. X11's Tk leaves out the padding of a
    // label that shows only an image: a flat border in the label's colour pads it instead.
    const PhotoPtr welcome_icon = app.kit()._icon("download", "white", 26);
    interp.call({"label", pad + ".icon", "-bg", COLORS.accent, "-borderwidth", 14, "-relief",
                 "flat", "-padx", 0, "-pady", 0, "-image",
                 welcome_icon ? welcome_icon->name() : std::string()});
    interp.call({"pack", pad + ".icon", "-pady", tk::Word{0, 12}});
    interp.call({"label", pad + ".title", "-text", app.t("welcome_title", {{"app", app.app_name}}),
                 "-font", app._font(16, {"bold"}), "-bg", COLORS.bg_card, "-fg", COLORS.text});
    interp.call({"pack", pad + ".title"});
    interp.call({"label", pad + ".subtitle", "-text", app.t("welcome_subtitle"), "-font",
                 app._font(10), "-bg", COLORS.bg_card, "-fg", COLORS.text_secondary, "-wraplength",
                 380, "-justify", "center"});
    interp.call({"pack", pad + ".subtitle", "-pady", tk::Word{8, 16}});
}

// The three steps of a download side by side, each under its number.
void build_welcome_steps(TarveloApp& app, const std::string& pad) {
    tk::Interp& interp = app.interp();
    const std::string steps_row = pad + ".steps";
    interp.call({"frame", steps_row, "-bg", COLORS.bg_card});
    interp.call({"pack", steps_row, "-pady", tk::Word{0, 8}});
    const std::vector<std::string> steps{app.t("welcome_step1"), app.t("welcome_step2"),
                                         app.t("welcome_step3")};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string col = steps_row + ".col" + std::to_string(i + 1);
        interp.call({"frame", col, "-bg", COLORS.bg_card});
        interp.call({"pack", col, "-side", "left", "-padx", 14});
        // For a label with text, Tk counts the width in characters and the height in lines, so the
        // box fits its digit in whatever font is used.
        interp.call({"label", col + ".number", "-text", std::to_string(i + 1), "-font",
                     app._font(11, {"bold"}), "-bg", COLORS.accent, "-fg", "white", "-width", 2,
                     "-height", 1});
        interp.call({"pack", col + ".number"});
        interp.call({"label", col + ".text", "-text", steps[i], "-font", app._font(8), "-bg",
                     COLORS.bg_card, "-fg", COLORS.text_secondary, "-wraplength", 100, "-justify",
                     "center"});
        interp.call({"pack", col + ".text", "-pady", tk::Word{4, 0}});
    }
}

// The check box at the bottom left and the accept button at the bottom right.
void build_welcome_bottom(TarveloApp& app, const std::string& win, const std::string& pad) {
    tk::Interp& interp = app.interp();
    const std::string bottom = pad + ".bottom";
    interp.call({"frame", bottom, "-bg", COLORS.bg_card});
    interp.call({"pack", bottom, "-fill", "x"});
    // The check button knows the variable only by its Tk name, so the C++ object needs another
    // owner once this function returns: the accept handler shares it and reads the tick from it.
    auto hide_var = std::make_shared<tk::Var>(interp, false);
    // X11's Tk rings buttons in its own grey; in the dialog's colour the ring disappears.
    interp.call({"checkbutton", bottom + ".hide", "-text", app.t("welcome_hide"), "-variable",
                 hide_var->name(), "-bg", COLORS.bg_card, "-fg", COLORS.text_secondary, "-font",
                 app._font(9), "-selectcolor", COLORS.bg_card, "-activebackground", COLORS.bg_card,
                 "-highlightbackground", COLORS.bg_card});
    interp.call({"pack", bottom + ".hide", "-side", "left"});
    // Runs long after this function has returned, so the window path is copied, not referred to.
    // The app is held by reference and must outlive the dialog.
    const auto accept = [&app, win, hide_var] {
        // Without a tick nothing is written and the result counts as saved. Only a tick reaches
        // the settings, so `saved` is false just when that write reports failure, and accepting
        // never stores a false value.
        const bool saved =
            !hide_var->get_bool() || app.settings.set(core::keys::HIDE_WELCOME, true);
        // The dialog goes before the notice, and its grab with it, so the user is not told of the
        // failure while the dialog still holds the input.
        app.interp().call({"destroy", win});
        if (!saved) {
            app._report_unsaved_settings("The welcome window will show again at the next start.");
        }
    };
    interp.call({"button",
                 bottom + ".accept",
                 "-text",
                 app.t("accept"),
                 "-font",
                 app._font(10, {"bold"}),
                 "-bg",
                 COLORS.accent,
                 "-fg",
                 "white",
                 "-relief",
                 "flat",
                 "-padx",
                 24,
                 "-pady",
                 6,
                 "-highlightbackground",
                 COLORS.bg_card,
                 "-command",
                 interp.command([accept](const auto&) { accept(); }, win)});
    interp.call({"pack", bottom + ".accept", "-side", "right"});
}

// Moves the dialog over the middle of the main window, keeping its requested size.
void centre_over_root(tk::Interp& interp, const std::string& win) {
    // Tk works out packed sizes when idle. Without this the new window's requested size would not
    // yet reflect its content, and the dialog would be centred by a wrong size.
    interp.call({"update", "idletasks"});
    const auto value = [&](const char* what, const std::string& window) {
        return static_cast<int>(interp.call_int({"winfo", what, window}));
    };
    // The main window is measured by its actual size, the dialog by its requested one, because the
    // dialog may not have been drawn yet and then has no useful actual size.
    const auto [x, y] =
        centred_over(value("x", "."), value("y", "."), value("width", "."), value("height", "."),
                     value("reqwidth", win), value("reqheight", win));
    interp.call({"wm", "geometry", win, "+" + std::to_string(x) + "+" + std::to_string(y)});
}

}  // namespace

// Returns the new window's path at once, while the dialog is still open. The name is made unique,
// so a second call does not clash with a dialog already there.
std::string TarveloApp::_show_welcome() {
    const std::string win = _interp.unique_name(".welcome");
    _interp.call({"toplevel", win});
    _interp.call({"wm", "title", win, app_name});
    _interp.call({win, "configure", "-bg", COLORS.bg_card});
    _interp.call({"wm", "transient", win, root});
    // While the grab stands, the program's other windows get no pointer events; destroying the
    // dialog releases it.
    _interp.call({"grab", "set", win});
    _interp.call({"wm", "resizable", win, 0, 0});

    const std::string pad = win + ".pad";
    _interp.call({"frame", pad, "-bg", COLORS.bg_card});
    _interp.call({"pack", pad, "-fill", "both", "-expand", 1, "-padx", 30, "-pady", 25});
    build_welcome_heading(*this, pad);
    build_welcome_steps(*this, pad);
    _interp.call({"label", pad + ".note", "-text", t("welcome_tools_note"), "-font", _font(9),
                  "-bg", COLORS.bg_card, "-fg", COLORS.text_muted, "-wraplength", 380, "-justify",
                  "center"});
    _interp.call({"pack", pad + ".note", "-pady", tk::Word{16, 16}});
    build_welcome_bottom(*this, win, pad);
    centre_over_root(_interp, win);
    return win;
}

}  // namespace tarvelo::gui
