/*
 * Draws a strip in the root window that names a newer version and offers a button to act on it.
 * Construction only works out widget names; the first show() creates the widgets through build(),
 * and later calls rewrite the text and pack the frame again if it is hidden. The cross merely
 * unpacks the frame, so the widgets survive until the destructor, which has work to do only once
 * _built is set.
 */
#include "gui/update/update_banner.h"

#include "gui/kit/colors.h"

namespace tarvelo::gui {

UpdateBanner::UpdateBanner(ScreenHost& host, std::string path, std::string body,
                           std::function<void()> on_update)
    : _host(host),
      _path(std::move(path)),
      _body(std::move(body)),
      _on_update(std::move(on_update)),
      _label(_path + ".label"),
      _button(_path + ".update") {}

UpdateBanner::~UpdateBanner() {
    if (_built) {
        tk::destroy_if_exists(_host.interp, _path);
    }
}

void UpdateBanner::build() {
    tk::Interp& interp = _host.interp;
    interp.call({"frame", _path, "-bg", COLORS.accent});
    interp.call(
        {"label", _label, "-font", _host.font(10, {"bold"}), "-bg", COLORS.accent, "-fg", "white"});
    interp.call({"pack", _label, "-side", "left", "-padx", 15, "-pady", 6});
    // The callback reaches _on_update through `this`, so the button must not outlive the banner;
    // the destructor sees to that by destroying the frame and its children.
    const std::string update = interp.command([this](const auto&) { _on_update(); }, _path);
    interp.call({"button",   _button,
                 "-text",    _host.t("update_now"),
                 "-font",    _host.font(9, {"bold"}),
                 "-bg",      "white",
                 "-fg",      COLORS.accent,
                 "-relief",  "flat",
                 "-padx",    14,
                 "-pady",    3,
                 "-cursor",  "hand2",
                 "-command", update});
    // Tk's default focus ring and grey hover would frame the buttons on the strip.
    interp.call({_button, "configure", "-highlightthickness", 0, "-activebackground", "white",
                 "-activeforeground", COLORS.accent});
    // Packed before the cross, the button takes the outermost place on the right and the cross
    // lands to its left.
    interp.call({"pack", _button, "-side", "right", "-padx", tk::Word{5, 15}, "-pady", 6});
    const std::string cross = _path + ".close";
    interp.call({"button",
                 cross,
                 "-text",
                 "✕",
                 "-font",
                 _host.font(10),
                 "-bg",
                 COLORS.accent,
                 "-fg",
                 "white",
                 "-relief",
                 "flat",
                 "-bd",
                 0,
                 "-cursor",
                 "hand2",
                 "-highlightthickness",
                 0,
                 "-activebackground",
                 COLORS.accent,
                 "-activeforeground",
                 "white",
                 "-command",
                 interp.command(
                     [&interp, path = _path](const auto&) {
                         interp.call({"pack", "forget", path});
                     },
                     _path)});
    interp.call({"pack", cross, "-side", "right", "-padx", tk::Word{0, 5}});
    _built = true;
}

void UpdateBanner::show(const std::string& version) {
    if (!_built) {
        build();
    }
    _host.interp.call(
        {_label, "configure", "-text", _host.t("update_available", {{"version", version}})});
    // False both after build() and after a click on the cross. A frame packed but not yet mapped
    // also gets here, and packing it again leaves it in the same place.
    if (!_host.interp.call_bool({"winfo", "ismapped", _path})) {
        _host.interp.call({"pack", _path, "-fill", "x", "-before", _body});
    }
}

}  // namespace tarvelo::gui
