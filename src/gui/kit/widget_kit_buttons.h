#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tk/interp.h"
#include "tk/photo.h"

namespace tarvelo::gui {

class WidgetKit;
using PhotoPtr = std::shared_ptr<tk::Photo>;

// A rounded button made by WidgetKit::_make_btn: a Tk label showing a rounded face image
// with the caption centred on it, or, when the face cannot be drawn, a plain label in flat
// colours. The label's bindings own this object; a caller keeps it only to restyle.
// Disable it with set_enabled(false): X11's Tk lays a stipple over the image of a label
// whose -state is "disabled" (which still disables it). Tk thread only; the kit that made
// it must outlive the label.
class RoundButton {
  public:
    // The label, to pack, grid or configure.
    const std::string& path() const noexcept { return _path; }
    // True when drawn with images, false for the plain fallback.
    bool _round() const noexcept { return _is_round; }
    // The normal face colour: the bg of creation or of the last _restyle.
    const std::string& _base_bg() const noexcept { return _face_color; }
    // The faces (null for the plain fallback) and the one on show.
    const PhotoPtr& _base_img() const noexcept { return _base_face; }
    const PhotoPtr& _hover_img() const noexcept { return _hover_face; }
    const PhotoPtr& image() const noexcept { return _shown_face; }

    // Changes the caption and/or the face colour and shows the normal face; the width
    // follows the caption. Throws (ColorError, tk::Error) when the new face cannot be made
    // or Tk refuses the colour, and then nothing has changed.
    void _restyle(std::optional<std::string> new_text = std::nullopt,
                  std::optional<std::string> new_bg = std::nullopt);

    // Disabled, the button shows a dimmed face in the kit's colours, an arrow pointer, and
    // ignores the pointer and clicks; enabled again, its normal face.
    void set_enabled(bool enabled);
    bool disabled() const;

  private:
    friend class WidgetKit;
    struct Faces {
        PhotoPtr base;
        PhotoPtr hover;
    };

    RoundButton(WidgetKit& kit, std::string path) : _kit(kit), _path(std::move(path)) {}
    Faces faces(std::string_view text, const std::string& color) const;
    void show(const PhotoPtr& face);
    void show_state();
    std::string hover_color() const;
    void click() const;
    void enter();
    void leave();

    WidgetKit& _kit;
    std::string _path;
    std::function<void()> _command;
    std::optional<std::string> _hover_bg;
    tk::Word _measure_font{""};
    int _padx = 0;
    int _pady = 0;
    int _radius = 0;
    bool _is_round = false;
    bool _disabled = false;
    std::string _face_color;
    PhotoPtr _base_face;
    PhotoPtr _hover_face;
    PhotoPtr _shown_face;
};

// One pill of a segmented control, made by WidgetKit::_make_segment. A click stores the
// pill's value in the row's variable and runs its command; the pill never restyles itself
// or its row: the owner calls _set_active on every pill, as the variable's value says.
// Tk thread only; the kit that made it must outlive the label.
class Segment {
  public:
    const std::string& path() const noexcept { return _path; }
    bool _round() const noexcept { return _is_round; }
    bool _active() const noexcept { return _is_active; }
    const PhotoPtr& _act_img() const noexcept { return _active_face; }
    const PhotoPtr& _inact_img() const noexcept { return _inactive_face; }
    const PhotoPtr& _hover_img() const noexcept { return _hover_face; }
    const PhotoPtr& image() const noexcept { return _shown_face; }

    // Shows the active look when `active`, else the inactive one (even under the pointer).
    void _set_active(bool active);

  private:
    friend class WidgetKit;
    Segment(WidgetKit& kit, std::string path) : _kit(kit), _path(std::move(path)) {}
    void show(const PhotoPtr& face);
    void click() const;
    void enter();
    void leave();

    WidgetKit& _kit;
    std::string _path;
    std::string _var_name;
    std::string _value;
    std::function<void()> _command;
    std::string _active_bg;
    std::string _active_fg;
    std::string _inactive_bg;
    std::string _inactive_fg;
    bool _is_round = false;
    bool _is_active = false;
    PhotoPtr _active_face;
    PhotoPtr _inactive_face;
    PhotoPtr _hover_face;
    PhotoPtr _shown_face;
};

}  // namespace tarvelo::gui
