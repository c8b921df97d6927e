/*
 * Builds rounded buttons and segmented-control pills as Tk labels over a drawn face sized from the
 * measured caption. A maker measures the text, takes the faces from the kit's photo cache, creates
 * the label and binds press, enter and leave to methods that swap the face. When that fails, a
 * flat label takes its place, and _is_round tells later calls whether to change -image or -bg. A
 * button can be restyled and disabled; a pill writes its value to the row's variable and waits for
 * _set_active to change its look.
 */
#include "gui/kit/widget_kit_buttons.h"

#include <algorithm>

#include "gui/kit/colors.h"
#include "gui/kit/widget_kit.h"
#include "tk/font.h"

namespace tarvelo::gui {
namespace {

// Width of the caption and height of a line, the two measures every face is built from.
struct Caption {
    int width = 0;
    int linespace = 0;
};

Caption measure(tk::Interp& interp, const tk::Word& font, std::string_view text) {
    return {tk::font_measure(interp, font, text), tk::font_metrics(interp, font).linespace};
}

// Asks Tk each time, so a -state that other code configured on the label counts at once.
bool is_disabled(tk::Interp& interp, const std::string& path) {
    return interp.call({path, "cget", "-state"}) == "disabled";
}

}  // namespace

std::shared_ptr<RoundButton> WidgetKit::_make_btn(const std::string& parent,
                                                  const std::string& text,
                                                  std::function<void()> command,
                                                  const std::string& bg,
                                                  const BtnOptions& options) {
    const std::string surface = parent_bg(parent);
    // The constructor is private and open to the kit as a friend, so std::make_shared could not
    // call it.
    std::shared_ptr<RoundButton> button(new RoundButton(*this, child_path(parent, "btn")));
    RoundButton& b = *button;
    b._command = std::move(command);
    b._hover_bg = options.hover_bg;
    b._padx = options.padx;
    b._pady = options.pady;
    b._radius = options.radius;
    b._measure_font = _fonts.measuring(options.font, 10, true);
    const tk::Word font = _fonts.word(options.font);
    try {
        // faces() reads the paddings, radius, hover colour and measuring font, so those fields
        // must be set before this call.
        const RoundButton::Faces faces = b.faces(text, bg);
        _interp.call({"label",
                      b._path,
                      "-text",
                      text,
                      "-font",
                      font,
                      "-image",
                      faces.base->name(),
                      "-compound",
                      "center",
                      "-bg",
                      surface,
                      "-fg",
                      options.fg,
                      "-disabledforeground",
                      options.disabled_fg,
                      "-cursor",
                      "hand2",
                      "-bd",
                      0,
                      "-highlightthickness",
                      0});
        // Set only once the label exists with its image; if drawing or the label command throws,
        // the flag stays false and the fallback label is made under the same path.
        b._is_round = true;
        b._base_face = faces.base;
        b._hover_face = faces.hover;
        b._shown_face = faces.base;
    } catch (const std::exception&) {
        // Without an image the label needs -padx and -pady for the margin that the face would have
        // included. An error here, such as a colour Tk does not know, reaches the caller.
        _interp.call({"label", b._path, "-text", text, "-font", font, "-bg", bg, "-fg", options.fg,
                      "-disabledforeground", options.disabled_fg, "-cursor", "hand2", "-padx",
                      options.padx, "-pady", options.pady});
    }
    b._face_color = bg;
    // The bindings own the button: it lives as long as its label.
    _interp.bind(b._path, "<Button-1>", [button](const tk::Event&) { button->click(); });
    _interp.bind(b._path, "<Enter>", [button](const tk::Event&) { button->enter(); });
    _interp.bind(b._path, "<Leave>", [button](const tk::Event&) { button->leave(); });
    return button;
}

RoundButton::Faces RoundButton::faces(std::string_view text, const std::string& color) const {
    const Caption caption = measure(_kit.interp(), _measure_font, text);
    // A caption 60 wide with a line height of 16 and paddings 20 and 7 gives a face of 100 x 30.
    const int w = caption.width + 2 * _padx;
    const int h = caption.linespace + 2 * _pady;
    // Corners larger than half the height would overlap: at height 30 a radius of 18 becomes 15,
    // while 10 stays.
    const int r = std::min(_radius, h / 2);
    // A hover colour given at creation stays fixed through later restyling; otherwise it is
    // derived from the face colour passed in.
    const std::string hover = _hover_bg ? *_hover_bg : WidgetKit::_shade(color);
    return {_kit._rounded_photo(w, h, r, color), _kit._rounded_photo(w, h, r, hover)};
}

void RoundButton::show(const PhotoPtr& face) {
    // Tk switches first and the member follows, so the old photo is still held while the label
    // shows it, and an error leaves image() naming the face on show.
    _kit.interp().call({_path, "configure", "-image", face->name()});
    _shown_face = face;
}

std::string RoundButton::hover_color() const {
    // Needed by the flat label, which has no ready hover photo and works the colour out from the
    // current face at each entry.
    return _hover_bg ? *_hover_bg : WidgetKit::_shade(_face_color);
}

bool RoundButton::disabled() const {
    // Either source disables the button; the own flag is tested first and saves a call to Tk.
    return _disabled || is_disabled(_kit.interp(), _path);
}

void RoundButton::set_enabled(bool enabled) {
    // Only the flag changes, not the label's -state: a "disabled" set there keeps disabled() true
    // even after set_enabled(true).
    _disabled = !enabled;
    show_state();
}

// The face for the current state; a dimmed one is drawn as it is needed.
void RoundButton::show_state() {
    tk::Interp& interp = _kit.interp();
    const std::string_view face = _disabled ? COLORS.text_muted : std::string_view(_face_color);
    if (_is_round) {
        // The caption is read back from the label, so the dimmed face has the same size as the
        // normal one. _base_face is left alone and is ready for enabling again.
        show(_disabled ? faces(interp.call({_path, "cget", "-text"}), std::string(face)).base
                       : _base_face);
    } else {
        interp.call({_path, "configure", "-bg", face});
    }
    interp.call({_path, "configure", "-cursor", _disabled ? "arrow" : "hand2"});
}

void RoundButton::click() const {
    // An empty std::function throws when called, so a button without a command is checked for
    // here.
    if (!disabled() && _command) {
        _command();
    }
}

void RoundButton::enter() {
    if (disabled()) {
        return;
    }
    if (_is_round) {
        show(_hover_face);
    } else {
        _kit.interp().call({_path, "configure", "-bg", hover_color()});
    }
}

void RoundButton::leave() {
    // Tests the flag alone, unlike enter(): the dimmed face has to stay, but a label given -state
    // "disabled" under the pointer still drops its hover face.
    if (_disabled) {
        return;
    }
    if (_is_round) {
        show(_base_face);
    } else {
        _kit.interp().call({_path, "configure", "-bg", _face_color});
    }
}

void RoundButton::_restyle(std::optional<std::string> new_text, std::optional<std::string> new_bg) {
    tk::Interp& interp = _kit.interp();
    // Everything that can fail comes before the first change, so a failure changes nothing.
    if (_is_round) {
        const std::string text = new_text ? *new_text : interp.call({_path, "cget", "-text"});
        const std::string color = new_bg ? *new_bg : _face_color;
        // Both faces are made before the label or a member changes; a colour that cannot be read
        // throws here and leaves the button as it was.
        Faces made = faces(text, color);
        // Caption and image go in one command, so the text is not shown on a face of the wrong
        // width.
        interp.call({_path, "configure", "-text", text, "-image", made.base->name()});
        _face_color = color;
        _base_face = std::move(made.base);
        _hover_face = std::move(made.hover);
        _shown_face = _base_face;
        // The normal face was just put on show and stored; a disabled button needs its dimmed one
        // back, redrawn for the new caption. The new colour appears once it is enabled.
        if (_disabled) {
            show_state();
        }
        return;
    }
    // With neither argument given this stays a bare "configure", which in Tk only lists the
    // options and changes nothing.
    std::vector<tk::Word> words{_path, "configure"};
    if (new_text) {
        words.insert(words.end(), {"-text", *new_text});
    }
    if (new_bg) {
        words.insert(words.end(), {"-bg", *new_bg});
    }
    // One configure: Tk takes all of the options or, on a bad colour, none.
    interp.call(words);
    if (new_bg) {
        _face_color = *new_bg;
    }
    // A new -bg has just replaced the muted colour, so it is applied again.
    if (_disabled) {
        show_state();
    }
}

std::shared_ptr<Segment> WidgetKit::_make_segment(const std::string& parent,
                                                  const std::string& text, const tk::Var& var,
                                                  const std::string& value,
                                                  const SegmentOptions& options) {
    const std::string surface = parent_bg(parent);
    const Caption caption = measure(_interp, _fonts.measuring(options.font, 9, false), text);
    // A caption 40 wide with a line height of 15 and paddings 16 and 6 gives 72 x 27, and the
    // radius 9 is below the limit of 13.
    const int w = caption.width + 2 * options.padx;
    const int h = caption.linespace + 2 * options.pady;
    const int r = std::min(options.radius, h / 2);
    const tk::Word font = _fonts.word(options.font);
    std::shared_ptr<Segment> pill(new Segment(*this, child_path(parent, "seg")));
    Segment& p = *pill;
    // click() sets the variable by this name; the pill holds no reference to the tk::Var object.
    p._var_name = var.name();
    p._value = value;
    p._command = options.command;
    p._active_bg = options.active_bg;
    p._active_fg = options.active_fg;
    p._inactive_bg = options.inactive_bg;
    p._inactive_fg = options.inactive_fg;
    try {
        // All faces are made before the label, so one unreadable colour, even that of the active
        // look, sends the whole pill to the flat version.
        PhotoPtr active = _rounded_photo(w, h, r, options.active_bg);
        PhotoPtr inactive = _rounded_photo(w, h, r, options.inactive_bg);
        // At 0.95 the default "#f3f4f6" turns into "#e6e7e9", a lighter touch than the 0.86
        // buttons use by default.
        PhotoPtr hover = _rounded_photo(w, h, r, _shade(options.inactive_bg, 0.95));
        _interp.call({"label",
                      p._path,
                      "-text",
                      text,
                      "-font",
                      font,
                      "-image",
                      inactive->name(),
                      "-compound",
                      "center",
                      "-bg",
                      surface,
                      "-fg",
                      options.inactive_fg,
                      "-cursor",
                      "hand2",
                      "-bd",
                      0,
                      "-highlightthickness",
                      0});
        p._is_round = true;
        p._active_face = std::move(active);
        p._inactive_face = inactive;
        p._hover_face = std::move(hover);
        p._shown_face = std::move(inactive);
    } catch (const std::exception&) {
        _interp.call({"label", p._path, "-text", text, "-font", font, "-bg", options.inactive_bg,
                      "-fg", options.inactive_fg, "-cursor", "hand2", "-padx", options.padx,
                      "-pady", options.pady});
    }
    // Each binding holds a shared pointer, which keeps the pill alive without the caller storing
    // it.
    _interp.bind(p._path, "<Button-1>", [pill](const tk::Event&) { pill->click(); });
    _interp.bind(p._path, "<Enter>", [pill](const tk::Event&) { pill->enter(); });
    _interp.bind(p._path, "<Leave>", [pill](const tk::Event&) { pill->leave(); });
    return pill;
}

void Segment::show(const PhotoPtr& face) {
    // -fg is left alone: the hover face goes under the inactive text colour.
    _kit.interp().call({_path, "configure", "-image", face->name()});
    _shown_face = face;
}

void Segment::_set_active(bool active) {
    _is_active = active;
    const std::string& fg = active ? _active_fg : _inactive_fg;
    if (_is_round) {
        const PhotoPtr& face = active ? _active_face : _inactive_face;
        // Face and text colour change in one command, so active text is not drawn on an inactive
        // face.
        _kit.interp().call({_path, "configure", "-image", face->name(), "-fg", fg});
        _shown_face = face;
    } else {
        _kit.interp().call(
            {_path, "configure", "-bg", active ? _active_bg : _inactive_bg, "-fg", fg});
    }
}

void Segment::click() const {
    tk::Interp& interp = _kit.interp();
    if (is_disabled(interp, _path)) {
        return;
    }
    // The variable is set before the command runs, so the command reads the new value. Pressing a
    // pill that is already active does both again.
    interp.call({"set", _var_name, _value});
    if (_command) {
        _command();
    }
}

void Segment::enter() {
    // An active pill keeps its look under the pointer, and a flat one has no hover look.
    if (!_is_active && _is_round && !is_disabled(_kit.interp(), _path)) {
        show(_hover_face);
    }
}

void Segment::leave() {
    // If a click made the pill active while the pointer was on it, the active face must survive
    // the pointer leaving.
    if (!_is_active && _is_round) {
        show(_inactive_face);
    }
}

}  // namespace tarvelo::gui
