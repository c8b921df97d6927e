/*
 * Checks the palette, the colour parser and the shading that makes darker variants. The parser
 * throws ColorError for text it cannot read, whereas shading works on seven-character hex colours
 * and hands other text back unchanged.
 */
#include "gui/kit/colors.h"

#include <gtest/gtest.h>

#include "gui/kit/widget_kit.h"

namespace tarvelo::gui {
namespace {

TEST(Colors, EveryColourIsAHexColourTheImageCodeReads) {
    const std::string_view all[] = {
        COLORS.bg,
        COLORS.bg_secondary,
        COLORS.bg_card,
        COLORS.bg_input,
        COLORS.accent,
        COLORS.text,
        COLORS.text_secondary,
        COLORS.text_muted,
        COLORS.success,
        COLORS.warning,
        COLORS.error,
        COLORS.border,
        COLORS.progress_bg,
        COLORS.menu_bg,
        COLORS.menu_fg,
        COLORS.sidebar_bg,
        COLORS.sidebar_fg,
        COLORS.sidebar_active_bg,
        COLORS.sidebar_active_fg,
        COLORS.brand,
        COLORS.primary,
        COLORS.primary_hover,
        COLORS.input_border,
        COLORS.rec_green,
    };
    // Compares sizes, so a colour added to the palette but not to this list stops the build.
    static_assert(sizeof(Colors) == sizeof(all), "every colour is listed here");
    for (const std::string_view color : all) {
        SCOPED_TRACE(color);
        // The # and six digits. The parser also takes shorter forms and names, but _shade would
        // pass those through without darkening them.
        EXPECT_EQ(color.size(), 7u);
        EXPECT_NO_THROW(parse_color(color));
    }
    // The dark icon tint and the sidebar text are one colour.
    EXPECT_EQ(parse_color(COLORS.sidebar_fg), (Rgb{55, 65, 81}));
}

TEST(Colors, ParseReadsHexAndCssNames) {
    struct Case {
        const char* text;
        Rgb want;
    };
    // In the short form each digit is doubled, so #1aF reads as 11, aa, ff. Letter case is ignored
    // in digits and names alike.
    for (const Case c : {Case{"#2563EB", {0x25, 0x63, 0xEB}}, Case{"#2563eb", {0x25, 0x63, 0xEB}},
                         Case{"#fff", {255, 255, 255}}, Case{"#1aF", {0x11, 0xaa, 0xff}},
                         Case{"white", {255, 255, 255}}, Case{"SteelBlue", {70, 130, 180}},
                         Case{"aliceblue", {240, 248, 255}}, Case{"yellowgreen", {154, 205, 50}},
                         Case{"grey", {128, 128, 128}}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_color(c.text), c.want);
    }
}

// Wrong lengths, a space among the digits and a cut-off name must all throw; none is read as a
// near match.
TEST(Colors, ParseRefusesWhatTheImageCodeCannotRead) {
    // Tk knows the first two; the drawing code does not, so controls fall back to flat ones.
    for (const char* bad :
         {"SystemButtonFace", "gray50", "", "#", "#12345", "#1234567", "#ggg", "#12 456", "whit"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse_color(bad), ColorError);
    }
}

TEST(Shade, DarkensHexColoursAndPassesTheRestThrough) {
    struct Case {
        std::string_view color;
        double factor;
        std::string_view want;
    };
    // Each channel is multiplied and the fraction dropped: 0x67 is 103, times 0.86 is 88.58, kept
    // as 88 or 0x58. Shaded results are in lower case, even at factor 1.
    const Case cases[] = {
        {"#0067C0", 0.86, "#0058a5"},
        {"#2563EB", 0.86, "#1f55ca"},
        {"#eef1f6", 0.95, "#e2e4e9"},
        {"#ABCDEF", 1.0, "#abcdef"},
        {"#ffffff", 0.0, "#000000"},
        // Not a seven-character "#" colour of hex digits: unchanged.
        {"white", 0.86, "white"},
        {"#fff", 0.86, "#fff"},
        {"#12345g", 0.86, "#12345g"},
        {"#12 456", 0.86, "#12 456"},
        {"0067C0x", 0.86, "0067C0x"},
        {"", 0.86, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.color) + " x " + std::to_string(c.factor));
        EXPECT_EQ(WidgetKit::_shade(c.color, c.factor), c.want);
    }
    EXPECT_EQ(WidgetKit::_shade("#0067C0"), "#0058a5");  // 0.86 by default
}

}  // namespace
}  // namespace tarvelo::gui
