#include <vector>

#include "gui/frame/styles.h"

#include "gui/frame/app.h"
#include "gui/kit/colors.h"

namespace tarvelo::gui {
namespace {

void style(tk::Interp& interp, std::string_view verb, std::string_view name,
           std::vector<tk::Word> options) {
    std::vector<tk::Word> words{"ttk::style", verb, name};
    words.insert(words.end(), options.begin(), options.end());
    interp.call(words);
}

// The combo box looks: `border` is the field's edge, `focus_border` the edge under focus or
// the pointer.
void combo_style(tk::Interp& interp, std::string_view name, std::string_view background,
                 std::string_view border, std::string_view focus_border, std::string_view arrow,
                 int borderwidth, tk::Word padding) {
    style(interp, "configure", name,
          {"-fieldbackground",  COLORS.bg_input, "-background",       background,
           "-foreground",       COLORS.text,     "-bordercolor",      border,
           "-lightcolor",       border,          "-darkcolor",        border,
           "-arrowcolor",       arrow,           "-selectbackground", COLORS.bg_input,
           "-selectforeground", COLORS.text,     "-relief",           "flat",
           "-borderwidth",      borderwidth,     "-padding",          padding});
    // Tk takes the first state that matches: read-only wins over disabled.
    style(
        interp, "map", name,
        {"-fieldbackground", tk::Word{"readonly", COLORS.bg_input, "disabled", COLORS.bg_secondary},
         "-foreground", tk::Word{"disabled", COLORS.text_muted}, "-bordercolor",
         tk::Word{"focus", focus_border, "hover", focus_border}, "-arrowcolor",
         tk::Word{"disabled", COLORS.text_muted}});
}

}  // namespace

void apply_styles(tk::Interp& interp, const Fonts& fonts) {
    const auto font = [&fonts](int size, std::initializer_list<std::string> styles = {}) {
        return fonts.ui(size, styles);
    };
    // Styles are set on the theme in use, so the theme comes first.
    interp.call({"ttk::style", "theme", "use", "clam"});
    style(interp, "configure", "TFrame", {"-background", COLORS.bg});
    style(interp, "configure", "Card.TFrame", {"-background", COLORS.bg_card});
    style(interp, "configure", "TLabel",
          {"-background", COLORS.bg, "-foreground", COLORS.text, "-font", font(10)});
    style(interp, "configure", "Title.TLabel",
          {"-font", font(18, {"bold"}), "-foreground", COLORS.text});
    style(interp, "configure", "Subtitle.TLabel",
          {"-font", font(11), "-foreground", COLORS.text_secondary});
    style(interp, "configure", "Status.TLabel",
          {"-font", font(9), "-foreground", COLORS.text_muted});
    style(interp, "configure", "Success.TLabel", {"-foreground", COLORS.success});
    style(interp, "configure", "Error.TLabel", {"-foreground", COLORS.error});
    style(interp, "configure", "Warning.TLabel", {"-foreground", COLORS.warning});
    style(interp, "configure", "Accent.TLabel", {"-foreground", COLORS.accent});
    style(interp, "configure", "Custom.Horizontal.TProgressbar",
          {"-background", COLORS.accent, "-troughcolor", COLORS.progress_bg, "-borderwidth", 0,
           "-lightcolor", COLORS.accent, "-darkcolor", COLORS.accent});
    combo_style(interp, "Modern.TCombobox", COLORS.bg_card, COLORS.input_border, COLORS.accent,
                COLORS.accent, 1, tk::Word{10, 6});
    // The rounded outline drawn behind the combo box is its only frame. The right padding
    // is 2, not 6: the X11 arrow is wider than the room the rounded combo leaves for it.
    combo_style(interp, "Rounded.TCombobox", COLORS.bg_input, COLORS.bg_input, COLORS.bg_input,
                COLORS.text_secondary, 0, tk::Word{6, 4, 2, 4});

    // The drop-down lists are no themed widgets: they read the option database when made,
    // so these entries precede every combo box.
    const std::vector<std::pair<const char*, tk::Word>> list_options{
        {"*TCombobox*Listbox.background", COLORS.bg_card},
        {"*TCombobox*Listbox.foreground", COLORS.text},
        {"*TCombobox*Listbox.selectBackground", COLORS.accent},
        {"*TCombobox*Listbox.selectForeground", "#ffffff"},
        {"*TCombobox*Listbox.font", font(10)},
        {"*TCombobox*Listbox.borderWidth", 0},
        {"*TCombobox*Listbox.highlightThickness", 1},
        {"*TCombobox*Listbox.highlightColor", COLORS.border},
    };
    for (const auto& [pattern, value] : list_options) {
        interp.call({"option", "add", pattern, value});
    }
}

void TarveloApp::_setup_styles() {
    apply_styles(_interp, _kit.fonts());
}

}  // namespace tarvelo::gui
