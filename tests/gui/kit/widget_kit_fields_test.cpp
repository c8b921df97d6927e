/*
 * Checks the rounded entry and combo boxes against a live Tk interpreter, where a canvas carries a
 * background photo with a native field above it as a window item. Tests build a widget under .w
 * through kit, run a layout pass when the outcome depends on size, then ask Tk for options,
 * coordinates and widths. The order matters: a field that follows its canvas has no background
 * before that pass. Expected sizes are recomputed from font measurements instead of being fixed
 * pixel counts. The second fixture covers the captioned combo builders, which return the path of
 * the inner combo box, not an object.
 */
#include <gtest/gtest.h>

#include "gui/kit/kit_fixture.h"
#include "tk/var.h"

namespace tarvelo::gui::testing {
namespace {

const FontSpec ENTRY_FONT{"Segoe UI", 12, {}};
const FontSpec COMBO_FONT{"Segoe UI", 10, {}};

class FieldTest : public KitTest {
  protected:
    // Gives the canvas `width` pixels and lets Tk lay it out.
    void lay_out(const RoundedField& field, int width) {
        // An explicit -width overrides the width the canvas asks for, while the height stays as
        // requested. A second call for the same canvas changes its width, which is how the tests
        // resize it.
        interp.call({"place", field.canvas(), "-x", 0, "-y", 0, "-width", width});
        // The new size reaches the canvas through the event loop; read any earlier, the photo and
        // the field width would still be the old ones.
        tk::pump_idle(interp);
    }

    int field_width(const RoundedField& field) {
        return static_cast<int>(
            interp.call_int({field.canvas(), "itemcget", window_item(field), "-width"}));
    }

    std::string window_item(const RoundedField& field) {
        // Canvas items are listed from lowest to highest, so the last one is the field's window
        // item, above the background image, whose id is 1.
        return interp.call_list({field.canvas(), "find", "withtag", "all"}).back();
    }

    // Coordinates come back as text, the way Tcl writes doubles, so 16 has to be compared as 16.0.
    std::vector<std::string> field_position(const RoundedField& field) {
        return interp.call_list({field.canvas(), "coords", window_item(field)});
    }

    // Reads the configured -width, the size the canvas asks for, so it is valid before a layout
    // pass. The width Tk then gives it can differ.
    int canvas_width(const RoundedField& field) {
        return static_cast<int>(interp.call_int({field.canvas(), "cget", "-width"}));
    }

    // Repeats the width rule of the combo field: the widest text in the combo font, but no less
    // than four zeros, plus `extra` pixels. An empty list therefore gives the width of 0000 plus
    // 26.
    int combo_width(const std::vector<std::string>& measured, int extra = 26) {
        int longest = measure(COMBO_FONT, "0000");
        for (const auto& text : measured) {
            longest = std::max(longest, measure(COMBO_FONT, text));
        }
        return longest + extra;
    }
};

TEST_F(FieldTest, EntryBackgroundAndWidthFollowTheCanvas) {
    const auto entry = kit._rounded_entry(".w");
    // The height depends on the font alone and not on the layout: a linespace of 20 gives 44.
    const int h = linespace(ENTRY_FONT) + 24;
    EXPECT_EQ(interp.call_int({entry->canvas(), "cget", "-height"}), h);
    EXPECT_EQ(entry->_bg_photo(), nullptr);  // nothing is drawn before the layout

    struct Case {
        int canvas;
        int entry;
    };
    // The field gets the canvas width less 16 pixels on either side, but at least 10: 300 gives
    // 268, while 20 would give -12 and stops at 10. The last case repeats the first to show a
    // return to an earlier size.
    for (const Case c : {Case{300, 268}, Case{200, 168}, Case{20, 10}, Case{300, 268}}) {
        SCOPED_TRACE(c.canvas);
        lay_out(*entry, c.canvas);
        // Stops on null, because the next checks dereference the photo.
        ASSERT_NE(entry->_bg_photo(), nullptr);
        EXPECT_EQ(entry->_bg_photo()->width(), c.canvas);
        EXPECT_EQ(entry->_bg_photo()->height(), h);
        EXPECT_EQ(field_width(*entry), c.entry);
        EXPECT_EQ(interp.call({entry->canvas(), "itemcget", "1", "-image"}),
                  entry->_bg_photo()->name());
    }
    // Back at a width it had before, the canvas reuses that image.
    EXPECT_EQ(entry->_bg_photo(),
              kit._rounded_photo(300, h, 9, COLORS.bg_input, COLORS.input_border, 1));
    // x is the left padding and y is half the height by integer division, so an h of 41 gives
    // 20.0.
    EXPECT_EQ(field_position(*entry),
              (std::vector<std::string>{"16.0", std::to_string(h / 2) + ".0"}));
}

// Tk also reports a width of 1 for a window it has not laid out yet, so that width cannot be taken
// as a size to draw at.
TEST_F(FieldTest, EntryOfWidthOneGetsNoBackground) {
    const auto entry = kit._rounded_entry(".w");
    lay_out(*entry, 1);
    EXPECT_EQ(interp.call_int({"winfo", "width", entry->canvas()}), 1);
    EXPECT_EQ(entry->_bg_photo(), nullptr);
}

TEST_F(FieldTest, EntryColoursAndVariable) {
    // Declared before the entry that is given its address, so it is destroyed after it.
    tk::Var link(interp, "https://example.com/watch?v=1");
    const auto entry = kit._rounded_entry(".w", {.fill = "", .textvariable = &link});
    EXPECT_EQ(cget(entry->field(), "-bg"), COLORS.bg_input);
    EXPECT_EQ(cget(entry->field(), "-fg"), COLORS.text);
    EXPECT_EQ(cget(entry->field(), "-readonlybackground"), COLORS.bg_input);
    EXPECT_EQ(cget(entry->canvas(), "-bg"), COLORS.bg);  // the parent's
    EXPECT_EQ(interp.call({entry->field(), "get"}), "https://example.com/watch?v=1");
    // The text goes in through the widget and is read from the variable. With the check above,
    // this proves the link in both directions.
    interp.call({entry->field(), "insert", "end", "[x]"});
    EXPECT_EQ(link.get(), "https://example.com/watch?v=1[x]");

    const auto own = kit._rounded_entry(".w", {.pad = {10, 4}, .fill = "#eef1f6"});
    EXPECT_EQ(cget(own->field(), "-bg"), "#eef1f6");
    EXPECT_TRUE(interp.call({own->field(), "cget", "-textvariable"}).empty());
    // The horizontal pad of 10 replaces the usual 16, so 120 less twice 10 leaves 100.
    lay_out(*own, 120);
    EXPECT_EQ(field_width(*own), 100);
}

TEST_F(FieldTest, EntryWithAnUnreadableFillKeepsWorkingUndrawn) {
    // Tk knows gray80 as a colour name, so the field can show it, but no rounded photo comes of
    // it. That must not stop the widget from being created or laid out.
    const auto entry = kit._rounded_entry(".w", {.fill = "gray80"});
    lay_out(*entry, 200);
    EXPECT_EQ(entry->_bg_photo(), nullptr);
    EXPECT_EQ(cget(entry->field(), "-bg"), "gray80");
}

TEST_F(FieldTest, ComboWidthComesFromTheWidestMeasuredText) {
    struct Case {
        std::vector<std::string> values;
        std::vector<std::string> size_values;
    };
    // When size_values is not empty it replaces the values for measuring and is not added to them:
    // the last case is as wide as the long text, although the list offers just one letter. With
    // both empty, the minimum of four zeros decides.
    const Case cases[] = {
        {{}, {}},
        {{"mp3", "wav"}, {}},
        {{"1080p Full HD", "720p HD"}, {}},
        {{"a"}, {"a much longer text that is never shown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.size());
        const auto combo = kit._rounded_combo(".w", c.values, {.size_values = c.size_values});
        const int field = combo_width(c.size_values.empty() ? c.values : c.size_values);
        // The canvas leaves 12 pixels on either side of the field, so a field of 80 needs a canvas
        // of 104.
        EXPECT_EQ(canvas_width(*combo), field + 24);
        EXPECT_EQ(field_width(*combo), field);
        ASSERT_NE(combo->_bg_photo(), nullptr);  // drawn at once, at its own width
        EXPECT_EQ(combo->_bg_photo()->width(), field + 24);
        EXPECT_EQ(combo->_bg_photo()->height(), linespace(COMBO_FONT) + 18);
        EXPECT_EQ(interp.call_list({combo->field(), "cget", "-values"}), c.values);
    }
}

TEST_F(FieldTest, ComboSitsOnePixelBelowTheMiddle) {
    const auto combo = kit._rounded_combo(".w", {"x"});
    const int h = linespace(COMBO_FONT) + 18;
    // With a linespace of 16, h is 34 and y is 18, where the entry's rule would give 17.
    EXPECT_EQ(field_position(*combo),
              (std::vector<std::string>{"12.0", std::to_string(h / 2 + 1) + ".0"}));
    EXPECT_EQ(cget(combo->field(), "-style"), "Rounded.TCombobox");
    EXPECT_EQ(cget(combo->field(), "-state"), "readonly");
}

TEST_F(FieldTest, FillXComboFollowsTheCanvas) {
    tk::Var choice(interp, "b");
    const auto combo =
        kit._rounded_combo(".w", {"a", "b"}, {.textvariable = &choice, .fill_x = true});
    // With fill_x the width comes from the layout and not from the texts, so there is nothing to
    // draw yet. A combo of measured width has its photo at once.
    EXPECT_EQ(combo->_bg_photo(), nullptr);
    lay_out(*combo, 400);
    EXPECT_EQ(combo->_bg_photo()->width(), 400);
    // 400 less twice 12 leaves 376, and 250 leaves 226 below, so the field shrinks with the canvas
    // too.
    EXPECT_EQ(field_width(*combo), 376);
    lay_out(*combo, 250);
    EXPECT_EQ(combo->_bg_photo()->width(), 250);
    EXPECT_EQ(field_width(*combo), 226);
    EXPECT_EQ(interp.call({combo->field(), "get"}), "b");
}

class LabeledComboTest : public KitTest {
  protected:
    // The combo's parent is the canvas with the drawn background. Its -width is the requested
    // size, so no layout pass is needed first.
    int canvas_of(const std::string& combo) {
        const std::string canvas = interp.call({"winfo", "parent", combo});
        return static_cast<int>(interp.call_int({canvas, "cget", "-width"}));
    }
    // Goes two levels up from the combo, past the canvas, to the frame that also holds the
    // caption.
    std::string frame_of(const std::string& combo) {
        return interp.call({"winfo", "parent", interp.call({"winfo", "parent", combo})});
    }
};

TEST_F(LabeledComboTest, WidthIsAtLeastSoManyZerosAndGrowsForLongValues) {
    struct Case {
        std::vector<std::string> values;
        int width;
        std::string widest;
    };
    // `width` counts zeros in the combo font, and six is the least: asking for 3 still gives the
    // room of six. It is a minimum, so the long device name wins over 16 zeros.
    const Case cases[] = {
        {{"MP3", "WAV"}, 16, std::string(16, '0')},
        {{"MP3"}, 3, std::string(6, '0')},
        {{}, 16, std::string(16, '0')},
        {{"Micrófono (Realtek High Definition Audio)"},
         16,
         "Micrófono (Realtek High Definition Audio)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widest);
        const std::string combo = kit._build_labeled_combo(".w", "Códec", c.values, 0, c.width);
        // 26 is what the field adds to its text and 24 is the canvas padding, as for a combo
        // without a caption.
        EXPECT_EQ(canvas_of(combo), measure(COMBO_FONT, c.widest) + 26 + 24);
        EXPECT_EQ(interp.call_list({combo, "cget", "-values"}), c.values);
    }
}

TEST_F(LabeledComboTest, DefaultIndexIsClampedToTheList) {
    struct Case {
        std::vector<std::string> values;
        int index;
        std::string shown;
    };
    // Index 5 in a list of three falls back to the last value. With an empty list nothing is
    // selected, and the box shows no text.
    const Case cases[] = {
        {{"a", "b", "c"}, 0, "a"},
        {{"a", "b", "c"}, 1, "b"},
        {{"a", "b", "c"}, 5, "c"},
        {{}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        for (const bool stacked : {false, true}) {
            const std::string combo =
                stacked ? kit._build_labeled_combo_stacked(".w", "x", c.values, c.index)
                        : kit._build_labeled_combo(".w", "x", c.values, c.index);
            EXPECT_EQ(interp.call({combo, "get"}), c.shown);
        }
    }
}

TEST_F(LabeledComboTest, CaptionIsUpperCaseInTheFramesColours) {
    const std::string combo = kit._build_labeled_combo(".w", "Códec de audio (kbps) 2x", {"a"});
    const std::string frame = frame_of(combo);
    // Children are listed in creation order, so the caption has to be made before the canvas for
    // this to find it.
    const std::string caption = interp.call_list({"winfo", "children", frame}).front();
    // The accented letter must be raised as well, so a conversion that handles just ASCII would
    // fail here.
    EXPECT_EQ(cget(caption, "-text"), "CÓDEC DE AUDIO (KBPS) 2X");
    EXPECT_EQ(cget(caption, "-fg"), COLORS.text_muted);
    EXPECT_EQ(cget(caption, "-bg"), COLORS.bg_card);
    EXPECT_EQ(cget(frame, "-bg"), COLORS.bg_card);

    const std::string stacked = kit._build_labeled_combo_stacked(".w", "ñu", {"a"});
    // Under the same parent the stacked builder defaults to COLORS.bg and the side-by-side one to
    // COLORS.bg_card. A colour passed as the last argument replaces the default.
    EXPECT_EQ(cget(frame_of(stacked), "-bg"), COLORS.bg);
    const std::string given = kit._build_labeled_combo(".w", "x", {"a"}, 0, 16, "#eef1f6");
    EXPECT_EQ(cget(frame_of(given), "-bg"), "#eef1f6");
}

TEST_F(LabeledComboTest, SideBySideAndStackedLayouts) {
    interp.call({"frame", ".w.row", "-bg", COLORS.bg_card});
    interp.call({"pack", ".w.row", "-anchor", "nw"});
    const std::string first = frame_of(kit._build_labeled_combo(".w.row", "a", {"1"}));
    const std::string second = frame_of(kit._build_labeled_combo(".w.row", "b", {"2"}));
    interp.call({"frame", ".w.panel", "-bg", COLORS.bg, "-width", 300});
    // The placed width keeps the panel at 300 whatever its children request, which gives the
    // stacked boxes a known width to fill.
    interp.call({"place", ".w.panel", "-x", 0, "-y", 150, "-width", 300});
    const std::string top = kit._build_labeled_combo_stacked(".w.panel", "c", {"3"});
    const std::string below = kit._build_labeled_combo_stacked(".w.panel", "d", {"4"});
    // One pass after everything is built is enough; before it, winfo would not report the final
    // positions and sizes.
    tk::pump_idle(interp);

    const auto x = [&](const std::string& w) { return interp.call_int({"winfo", "x", w}); };
    const auto y = [&](const std::string& w) { return interp.call_int({"winfo", "y", w}); };
    const auto width = [&](const std::string& w) { return interp.call_int({"winfo", "width", w}); };
    const auto height = [&](const std::string& w) {
        return interp.call_int({"winfo", "height", w});
    };
    EXPECT_EQ(x(first), 0);
    // Neighbours in a row are 22 pixels apart and stacked ones 10, counted from the far edge of
    // the one before.
    EXPECT_EQ(x(second), width(first) + 22);
    EXPECT_EQ(y(second), y(first));
    EXPECT_EQ(y(frame_of(below)), y(frame_of(top)) + height(frame_of(top)) + 10);
    // The stacked combo boxes follow the panel's width.
    const std::string canvas = interp.call({"winfo", "parent", below});
    // Asks for the laid-out width, since the -width option holds just the request.
    EXPECT_EQ(width(canvas), 300);
    EXPECT_EQ(interp.call_int({"image", "width", interp.call({canvas, "itemcget", "1", "-image"})}),
              300);
}

}  // namespace
}  // namespace tarvelo::gui::testing
