/*
 * Checks how a font description turns into one that Tk can draw with. The family choice is first
 * tested alone on plain lists of names. The Fonts tests then use a real interpreter and compare
 * both the word that is built and the font Tk resolves it to, so their results depend on the
 * families installed on the machine.
 */
#include "gui/kit/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tk/interp.h"

namespace tarvelo::gui {
namespace {

using Families = std::vector<std::string>;

TEST(ChooseFamily, SegoeUiBecomesTheFirstInstalledChoice) {
    struct Case {
        std::string requested;
        Families installed;
        std::string want;
    };
    // The order of preference does not come from the installed list: Noto Sans beats DejaVu Sans
    // even when it is listed second. Segoe UI wins if present, though it stands last in its list.
    const Case cases[] = {
        {"Segoe UI", {"DejaVu Sans", "Noto Sans", "Segoe UI"}, "Segoe UI"},
        {"Segoe UI", {"DejaVu Sans", "Noto Sans"}, "Noto Sans"},
        {"Segoe UI", {"Liberation Sans", "DejaVu Sans"}, "DejaVu Sans"},
        // Nothing to choose from: Tk's own fallback takes the name as it is.
        {"Segoe UI", {"Liberation Sans"}, "Segoe UI"},
        {"Segoe UI", {}, "Segoe UI"},
        // Only the interface family is replaced, and only by its exact name.
        {"Consolas", {"Noto Sans"}, "Consolas"},
        {"segoe ui", {"Noto Sans"}, "segoe ui"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested + " among " + std::to_string(c.installed.size()));
        EXPECT_EQ(choose_family(c.requested, c.installed), c.want);
    }
}

class FontsTest : public ::testing::Test {
  protected:
    // Returns the family Tk really draws with, which can differ from the one the font names.
    std::string actual_family(const tk::Word& font) {
        return interp.call({"font", "actual", font, "-displayof", ".", "-family"});
    }
    tk::Interp interp;
    // Declared after interp, from which it is built, so it is created later and destroyed first.
    Fonts fonts{interp};
};

// setup.sh installs Noto Sans and DejaVu Sans, never Segoe UI.
TEST_F(FontsTest, TheInterfaceFamilyIsDrawnInAnInstalledFont) {
    const auto families = interp.call_list({"font", "families"});
    // Stops if the machine has Segoe UI, because the replacement expected below would then not
    // take place.
    ASSERT_EQ(std::count(families.begin(), families.end(), "Segoe UI"), 0);
    EXPECT_EQ(actual_family(fonts.word({"Segoe UI", 10, {"bold"}})), "Noto Sans");
    EXPECT_EQ(fonts.word({"Segoe UI", 10, {"bold"}}).obj().elements(),
              (Families{"Noto Sans", "10", "bold"}));
    EXPECT_EQ(fonts.word({"DejaVu Sans Mono", 9, {}}).obj().elements(),
              (Families{"DejaVu Sans Mono", "9"}));
    // Tk reads a font list by position as family, size, styles. Without a size, bold would land in
    // the size's place, so it is dropped too.
    EXPECT_EQ(fonts.word({"Segoe UI", std::nullopt, {"bold"}}).obj().elements(),
              (Families{"Noto Sans"}));
}

TEST_F(FontsTest, MeasuringFontFollowsTheStyleWords) {
    struct Case {
        FontSpec font;
        bool with_slant;
        Families want;
    };
    // The 10 passed to measuring() fills in a missing size and leaves a given one alone, as 9 and
    // 11 show. Style words may come in either order: italic before bold still sets both.
    const Case cases[] = {
        {{"Segoe UI", std::nullopt, {}}, true, {"Noto Sans", "10", "normal", "roman"}},
        {{"Segoe UI", 9, {"bold"}}, false, {"Noto Sans", "9", "bold", "roman"}},
        {{"Segoe UI", 11, {"italic", "bold"}}, true, {"Noto Sans", "11", "bold", "italic"}},
        // Only the button takes the slant.
        {{"Segoe UI", 11, {"italic"}}, false, {"Noto Sans", "11", "normal", "roman"}},
        // One word holding both counts as neither.
        {{"Segoe UI", 10, {"bold italic"}}, true, {"Noto Sans", "10", "normal", "roman"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want[1] + " " + c.want[2] + " " + c.want[3]);
        const tk::Word font = fonts.measuring(c.font, 10, c.with_slant);
        const auto actual = [&](const char* option) {
            return interp.call({"font", "actual", font, "-displayof", ".", option});
        };
        // Compares what Tk resolved and not what was requested, so a silent substitution would
        // show up.
        EXPECT_EQ(
            (Families{actual("-family"), actual("-size"), actual("-weight"), actual("-slant")}),
            c.want);
        // The same description gives the same font, made once.
        EXPECT_EQ(fonts.measuring(c.font, 10, c.with_slant).obj().str(), font.obj().str());
    }
}

}  // namespace
}  // namespace tarvelo::gui
