/*
 * Checks font measuring, metrics and family listing against a real Tk. Exact pixel sizes depend on
 * the machine, so the tests compare results with each other instead of with fixed numbers. DejaVu
 * Sans has to be installed.
 */
#include "tk/font.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"

namespace tarvelo::tk::testing {
namespace {

TEST_F(TkTest, MeasureGrowsWithTheText) {
    const Word face = font("DejaVu Sans", 10);
    int previous = font_measure(interp, face, "");
    EXPECT_EQ(previous, 0);
    // Each text extends the one before it, so the width must grow strictly at every step, starting
    // from 0 for the empty text.
    for (const char* text : {"i", "iW", "iWW", "iWW and more words"}) {
        SCOPED_TRACE(text);
        const int width = font_measure(interp, face, text);
        EXPECT_GT(width, previous);
        previous = width;
    }
}

TEST_F(TkTest, MeasureTakesAnyTextAsText) {
    for (const std::string& text : HOSTILE_TEXTS) {
        SCOPED_TRACE(text);
        int width = -1;
        ASSERT_NO_THROW(width = font_measure(interp, font("DejaVu Sans", 10), text));
        // Comparing the two booleans checks both directions: the empty text must measure 0 and
        // every other one more than 0.
        EXPECT_EQ(width > 0, !text.empty());
    }
}

TEST_F(TkTest, BiggerAndBolderFontsMeasureWider) {
    const std::string text = "Tarvelo Pro";
    const int regular = font_measure(interp, font("DejaVu Sans", 10), text);
    EXPECT_GT(font_measure(interp, font("DejaVu Sans", 20), text), regular);
    EXPECT_GT(font_measure(interp, font("DejaVu Sans", 10, {"bold"}), text), regular);
    // A font is a word list, so a family with spaces stays one family.
    EXPECT_EQ(font_measure(interp, Word{"DejaVu Sans", 10}, text), regular);
}

TEST_F(TkTest, MetricsAreConsistent) {
    const FontMetrics small = font_metrics(interp, font("DejaVu Sans", 10));
    // Tk reads a negative size as pixels and a positive one as points. 10 points is 10/72 inch,
    // which reaches 40 pixels only at 288 dpi.
    const FontMetrics large = font_metrics(interp, font("DejaVu Sans", -40));
    EXPECT_GT(small.ascent, 0);
    EXPECT_GT(small.descent, 0);
    EXPECT_GE(small.linespace, small.ascent + small.descent);
    EXPECT_GT(large.linespace, small.linespace);
}

TEST_F(TkTest, FamiliesListsInstalledFonts) {
    const auto families = font_families(interp);
    EXPECT_FALSE(families.empty());
    EXPECT_NE(std::find(families.begin(), families.end(), "DejaVu Sans"), families.end());
}

}  // namespace
}  // namespace tarvelo::tk::testing
