#pragma once

#include <memory>
#include <string>

#include "tk/interp.h"
#include "tk/photo.h"

namespace tarvelo::gui {

class WidgetKit;
using PhotoPtr = std::shared_ptr<tk::Photo>;

// A Tk entry or themed combo box without a frame of its own, placed on a canvas that shows
// a rounded background image behind it; made by WidgetKit::_rounded_entry and
// _rounded_combo. The canvas's bindings own this object. Tk thread only; the kit that
// made it must outlive the canvas.
class RoundedField {
  public:
    // The canvas, for the caller to pack.
    const std::string& canvas() const noexcept { return _canvas; }
    // The entry or combo box, to read, fill and configure like any other.
    const std::string& field() const noexcept { return _field; }
    // The background on show; null until the canvas first has a real width.
    const PhotoPtr& _bg_photo() const noexcept { return _background; }

  private:
    friend class WidgetKit;
    RoundedField(WidgetKit& kit, std::string canvas) : _kit(kit), _canvas(std::move(canvas)) {}
    void draw(int width);

    WidgetKit& _kit;
    std::string _canvas;
    std::string _field;
    std::string _image_item;
    std::string _window_item;
    int _height = 0;
    int _radius = 0;
    int _padx = 0;
    std::string _fill;
    std::string _outline;
    PhotoPtr _background;
};

}  // namespace tarvelo::gui
