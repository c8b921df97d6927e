/*
 * Builds read-only combo boxes under a small caption, in two layouts: columns set side by side,
 * and rows stretched over the parent's width. Both builders follow one path: a frame in the
 * parent, the caption, a rounded combo from _rounded_combo, the default choice, then packing. They
 * return the path of the combo box itself, not of the frame or the canvas around it.
 */
#include <algorithm>

#include "gui/kit/widget_kit.h"

namespace tarvelo::gui {

void WidgetKit::labeled_caption(const std::string& col, const std::string& label_text,
                                std::string_view bg) {
    const std::string caption = child_path(col, "caption");
    // Tcl upper-cases every letter, accented ones included.
    _interp.call({"label", caption, "-text", _interp.call({"string", "toupper", label_text}),
                  "-font", _fonts.word(FontSpec{std::string(UI_FAMILY), 8, {"bold"}}), "-bg", bg,
                  "-fg", COLORS.text_muted});
    _interp.call({"pack", caption, "-anchor", "w", "-pady", tk::Word{0, 4}});
}

void WidgetKit::select_default(const std::string& combo, const std::vector<std::string>& values,
                               int default_index) {
    if (values.empty()) {
        return;  // the caller fills the list later
    }
    const int last = static_cast<int>(values.size()) - 1;
    // An index outside the list picks the nearest end: with three values, 7 selects 2 and -1
    // selects 0. The empty case has to leave first, since last would be -1 and the clamp range
    // would be invalid.
    _interp.call({combo, "current", std::clamp(default_index, 0, last)});
}

std::string WidgetKit::_build_labeled_combo(const std::string& parent,
                                            const std::string& label_text,
                                            const std::vector<std::string>& values,
                                            int default_index, int width, std::string_view bg) {
    const std::string_view surface = bg.empty() ? COLORS.bg_card : bg;
    const std::string col = child_path(parent, "col");
    _interp.call({"frame", col, "-bg", surface});
    _interp.call({"pack", col, "-side", "left", "-padx", tk::Word{0, 22}});
    labeled_caption(col, label_text, surface);
    std::vector<std::string> size_values = values;
    // A run of zeros serves as one more sample for sizing: width 12 adds twelve, width 3 still
    // adds six. It goes into the copy only, so it never shows up among the choices.
    size_values.emplace_back(static_cast<std::size_t>(std::max(width, 6)), '0');
    const auto field = _rounded_combo(col, values,
                                      ComboOptions{.state = "readonly",
                                                   .font = {std::string(UI_FAMILY), 10, {}},
                                                   .radius = 9,
                                                   .size_values = std::move(size_values)});
    // The index refers to the combo's own list, so this comes after _rounded_combo has been given
    // the values.
    select_default(field->field(), values, default_index);
    _interp.call({"pack", field->canvas(), "-anchor", "w"});
    return field->field();
}

std::string WidgetKit::_build_labeled_combo_stacked(const std::string& parent,
                                                    const std::string& label_text,
                                                    const std::vector<std::string>& values,
                                                    int default_index, std::string_view bg) {
    const std::string_view surface = bg.empty() ? COLORS.bg : bg;
    const std::string col = child_path(parent, "row");
    _interp.call({"frame", col, "-bg", surface});
    _interp.call({"pack", col, "-fill", "x", "-pady", tk::Word{0, 10}});
    labeled_caption(col, label_text, surface);
    const auto field = _rounded_combo(col, values,
                                      ComboOptions{.state = "readonly",
                                                   .font = {std::string(UI_FAMILY), 10, {}},
                                                   .radius = 9,
                                                   .fill_x = true});
    select_default(field->field(), values, default_index);
    // The canvas is what gets packed, because the field sits inside it.
    _interp.call({"pack", field->canvas(), "-fill", "x"});
    return field->field();
}

}  // namespace tarvelo::gui
