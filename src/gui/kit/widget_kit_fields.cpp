/*
 * Puts a flat Tk entry or a themed combo box on a canvas that shows a rounded rectangle behind it.
 * The makers derive the canvas height from the font, create the canvas with an empty image item
 * and embed the field as a window item. RoundedField::draw then supplies the picture and the
 * field's width for a given canvas width; it runs on size changes, or once for a combo box of
 * fixed width. Both item ids must be stored before draw runs.
 */
#include "gui/kit/widget_kit_fields.h"

#include <algorithm>

#include "gui/kit/widget_kit.h"
#include "tk/font.h"

namespace tarvelo::gui {
namespace {

// The theme style (set up with the window's styles) that draws the combo box frameless,
// so the rounded canvas behind it is its frame.
constexpr std::string_view COMBO_STYLE = "Rounded.TCombobox";

// The canvas with its empty image item; returns the item's id.
std::string make_canvas(tk::Interp& interp, const std::string& canvas, const std::string& bg,
                        int height, std::optional<int> width) {
    std::vector<tk::Word> words{
        "canvas", canvas, "-bg", bg, "-height", height, "-highlightthickness", 0, "-bd", 0};
    // Without a width the canvas starts at Tk's default and the layout decides.
    if (width) {
        words.insert(words.end(), {"-width", *width});
    }
    interp.call(words);
    return interp.call({canvas, "create", "image", 0, 0, "-anchor", "nw"});
}

std::string place_field(tk::Interp& interp, const std::string& canvas, const std::string& field,
                        int x, int y) {
    // Anchor "w" makes x, y the middle of the field's left edge, so half the canvas height centres
    // it vertically.
    return interp.call({canvas, "create", "window", x, y, "-window", field, "-anchor", "w"});
}

}  // namespace

void RoundedField::draw(int width) {
    // Tk reports a width of 1 before the layout has sized the canvas.
    if (width < 2) {
        return;
    }
    PhotoPtr image;
    try {
        // The picture is made before the canvas is touched, so a failure leaves the old image and
        // field width matching each other.
        image =
            _kit._rounded_photo(width, _height, std::min(_radius, _height / 2), _fill, _outline, 1);
    } catch (const std::exception&) {
        return;  // keep what is shown; the next size change tries again
    }
    tk::Interp& interp = _kit.interp();
    interp.call({_canvas, "itemconfigure", _image_item, "-image", image->name()});
    // Replaced only after Tk shows the new image, so the previous photo is held for as long as it
    // is displayed.
    _background = std::move(image);
    // A canvas 300 wide with padding 16 leaves 268 for the field. At 30 the result would be -2, so
    // 10 is the floor.
    interp.call(
        {_canvas, "itemconfigure", _window_item, "-width", std::max(10, width - 2 * _padx)});
}

std::shared_ptr<RoundedField> WidgetKit::_rounded_entry(const std::string& parent,
                                                        const EntryOptions& options) {
    const std::string surface = parent_bg(parent);
    const int linespace =
        tk::font_metrics(_interp, _fonts.measuring(options.font, 12, false)).linespace;
    std::shared_ptr<RoundedField> entry(new RoundedField(*this, child_path(parent, "entrybox")));
    RoundedField& e = *entry;
    e._fill = options.fill.empty() ? std::string(COLORS.bg_input) : options.fill;
    e._outline = options.border.empty() ? std::string(COLORS.input_border) : options.border;
    // A line height of 20 with the default vertical padding of 12 gives a canvas 44 high. It is
    // set before make_canvas, which needs it.
    e._height = linespace + 2 * options.pad.second;
    e._radius = options.radius;
    e._padx = options.pad.first;
    e._image_item = make_canvas(_interp, e._canvas, surface, e._height, std::nullopt);
    // The field's path is made under the canvas, so destroying the canvas destroys the field with
    // it.
    e._field = child_path(e._canvas, "entry");
    // Background, disabled and read-only colours all match the fill; otherwise the entry would
    // show as a rectangle of another colour inside the rounded shape in those states.
    _interp.call({"entry",
                  e._field,
                  "-font",
                  _fonts.word(options.font),
                  "-bd",
                  0,
                  "-relief",
                  "flat",
                  "-highlightthickness",
                  0,
                  "-bg",
                  e._fill,
                  "-fg",
                  COLORS.text,
                  "-insertbackground",
                  COLORS.text,
                  "-disabledbackground",
                  e._fill,
                  "-readonlybackground",
                  e._fill});
    if (options.textvariable != nullptr) {
        _interp.call({e._field, "configure", "-textvariable", options.textvariable->name()});
    }
    e._window_item = place_field(_interp, e._canvas, e._field, e._padx, e._height / 2);
    // The first picture comes with the first size event, not at creation. The binding also keeps
    // the object alive as long as the canvas has it.
    _interp.bind(e._canvas, "<Configure>", [entry](const tk::Event&) {
        entry->draw(
            static_cast<int>(entry->_kit.interp().call_int({"winfo", "width", entry->_canvas})));
    });
    return entry;
}

std::shared_ptr<RoundedField> WidgetKit::_rounded_combo(const std::string& parent,
                                                        const std::vector<std::string>& values,
                                                        const ComboOptions& options) {
    const std::string surface = parent_bg(parent);
    const tk::Word measuring = _fonts.measuring(options.font, 10, false);
    // A reference, not a copy: it points into the caller's arguments and is used only during this
    // call.
    const std::vector<std::string>& measured =
        options.size_values.empty() ? values : options.size_values;
    // The width of four zeros is the minimum, so an empty list or very short texts still give a
    // usable field.
    int longest = tk::font_measure(_interp, measuring, "0000");
    for (const std::string& text : measured) {
        longest = std::max(longest, tk::font_measure(_interp, measuring, text));
    }
    const int linespace = tk::font_metrics(_interp, measuring).linespace;
    std::shared_ptr<RoundedField> combo(new RoundedField(*this, child_path(parent, "combobox")));
    RoundedField& c = *combo;
    c._fill = std::string(COLORS.bg_input);
    c._outline = std::string(COLORS.input_border);
    c._height = linespace + 2 * options.pad.second;
    c._radius = options.radius;
    c._padx = options.pad.first;
    // A longest text of 80 with padding 12 and arrow room 26 gives 130. draw() takes the padding
    // off again, leaving the field 106, the text plus the arrow room.
    const int width = longest + 2 * options.pad.first + options.extra_w;
    c._image_item = make_canvas(_interp, c._canvas, surface, c._height,
                                options.fill_x ? std::nullopt : std::optional(width));
    c._field = child_path(c._canvas, "combo");
    _interp.call({"ttk::combobox", c._field, "-values", values, "-state", options.state, "-font",
                  _fonts.word(options.font), "-style", COMBO_STYLE});
    if (options.textvariable != nullptr) {
        _interp.call({c._field, "configure", "-textvariable", options.textvariable->name()});
    }
    // One pixel below the middle, where the themed field's text looks centred.
    c._window_item = place_field(_interp, c._canvas, c._field, c._padx, c._height / 2 + 1);
    if (options.fill_x) {
        _interp.bind(c._canvas, "<Configure>",
                     [combo](const tk::Event& event) { combo->draw(event.width); });
    } else {
        // Drawn once, since no size event is bound. No binding holds the object either, so it
        // lives only as long as the returned pointer; the photo stays alive in the kit's cache.
        c.draw(width);
    }
    return combo;
}

}  // namespace tarvelo::gui
