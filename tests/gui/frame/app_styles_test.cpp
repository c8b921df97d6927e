// The themed widgets' looks: combo boxes in their states, drop-down lists, progress bars.
#include <gtest/gtest.h>

#include "gui/frame/app_fixture.h"

namespace tarvelo::gui::testing {
namespace {

// Checks the ttk styles and the option database that the window sets up, by asking Tk for the
// resulting values and not by looking at pixels. Style colours are looked up by style, option and
// widget state, which needs no widget of that style. The drop-down list is a plain Tk listbox
// outside the ttk styles, so a real combo box is created to inspect it. The last test uses the
// app's own download combos and checks that their width fits their values.
class AppStylesTest : public AppTest {
  protected:
    // Takes several states as one space-separated word, such as "readonly disabled". Without a
    // state the argument is left out and ttk gives the style's normal value.
    std::string lookup(const std::string& style, const std::string& option,
                       const std::string& state = "") {
        if (state.empty()) {
            return interp.call({"ttk::style", "lookup", style, option});
        }
        return interp.call({"ttk::style", "lookup", style, option, state});
    }
};

TEST_F(AppStylesTest, ComboBoxStatesTakeTheirColours) {
    make_app();
    EXPECT_EQ(interp.call({"ttk::style", "theme", "use"}), "clam");
    struct Row {
        std::string style, option, state;
        std::string_view expected;
    };
    // A ttk state map uses its first matching entry, so its order decides the result when two
    // states hold: "readonly disabled" gives the input colour, "disabled" alone the secondary one.
    const std::vector<Row> rows = {
        // Read-only comes first: a read-only disabled field keeps the input colour.
        {"Rounded.TCombobox", "-fieldbackground", "readonly disabled", COLORS.bg_input},
        {"Rounded.TCombobox", "-fieldbackground", "disabled", COLORS.bg_secondary},
        {"Rounded.TCombobox", "-foreground", "readonly disabled", COLORS.text_muted},
        {"Rounded.TCombobox", "-arrowcolor", "readonly disabled", COLORS.text_muted},
        {"Rounded.TCombobox", "-arrowcolor", "", COLORS.text_secondary},
        {"Rounded.TCombobox", "-bordercolor", "focus", COLORS.bg_input},
        {"Rounded.TCombobox", "-bordercolor", "hover", COLORS.bg_input},
        {"Rounded.TCombobox", "-selectbackground", "focus", COLORS.bg_input},
        {"Modern.TCombobox", "-bordercolor", "", COLORS.input_border},
        {"Modern.TCombobox", "-bordercolor", "focus", COLORS.accent},
        {"Modern.TCombobox", "-bordercolor", "hover", COLORS.accent},
        {"Modern.TCombobox", "-fieldbackground", "readonly disabled", COLORS.bg_input},
        {"Custom.Horizontal.TProgressbar", "-background", "", COLORS.accent},
        {"Custom.Horizontal.TProgressbar", "-troughcolor", "", COLORS.progress_bg},
        {"Warning.TLabel", "-foreground", "", COLORS.warning},
        {"Warning.TLabel", "-background", "", COLORS.bg},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.style + " " + row.option + " {" + row.state + "}");
        EXPECT_EQ(lookup(row.style, row.option, row.state), row.expected);
    }
    // Never configured: it looks like the theme's plain bar.
    EXPECT_NE(lookup("Accent.Horizontal.TProgressbar", "-background"), COLORS.accent);
}

TEST_F(AppStylesTest, DropDownListsTakeTheirColoursFromTheOptionDatabase) {
    make_app();
    // Made after the window, because Tk applies option database entries when a widget is created
    // and does not touch existing ones.
    interp.call({"ttk::combobox", ".body.combo", "-values", std::vector<std::string>{"a", "b"}});
    // Ttk builds the popdown on demand; this call creates it, or returns the existing one, without
    // opening it on the screen. The listbox sits at .f.l inside it.
    const std::string popdown = interp.call({"ttk::combobox::PopdownWindow", ".body.combo"});
    const std::string list = popdown + ".f.l";
    EXPECT_EQ(cget(list, "-background"), COLORS.bg_card);
    EXPECT_EQ(cget(list, "-foreground"), COLORS.text);
    EXPECT_EQ(cget(list, "-selectbackground"), COLORS.accent);
    EXPECT_EQ(cget(list, "-selectforeground"), "#ffffff");
    EXPECT_EQ(cget(list, "-borderwidth"), "0");
    EXPECT_EQ(cget(list, "-highlightthickness"), "1");
    EXPECT_EQ(cget(list, "-highlightcolor"), COLORS.border);
    EXPECT_EQ(cget(list, "-font"), app->kit().fonts().word(FontSpec{"Segoe UI", 10, {}}).str());
}

TEST_F(AppStylesTest, TheDownloadCombosShowEachOfTheirValuesWhole) {
    make_app();
    DownloadSlot& slot = *app->downloader->slots.at(0);
    // Each combo is laid out while its panel is shown.
    for (const auto& [media, combo] :
         {std::pair{"video", slot.resolution_combo}, std::pair{"audio", slot.bitrate_combo}}) {
        // Setting the variable switches the slot to the panel that holds this combo, and the pump
        // lays it out; before that its width would mean nothing.
        slot.media_type_var->set(media);
        tk::pump_idle(interp);
        const auto values = interp.call_list({combo, "cget", "-values"});
        // With an empty list the loop below would pass without checking anything.
        ASSERT_FALSE(values.empty());
        for (std::size_t i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(values[i]);
            interp.call({combo, "current", i});
            tk::pump_idle(interp);
            // The entry part's view: the whole text when it spans 0 to 1.
            EXPECT_EQ(interp.call_list({combo, "xview"}), (std::vector<std::string>{"0.0", "1.0"}));
        }
    }
}

}  // namespace
}  // namespace tarvelo::gui::testing
