/*
 * Builds a section that shows only its translated title, inside a padded frame that fills the
 * section.
 */
#include "gui/frame/placeholder_screen.h"

#include "gui/kit/colors.h"

namespace tarvelo::gui {

std::string PlaceholderScreen::build(const std::string& parent) {
    tk::Interp& interp = _host.interp;
    const std::string section = parent + "." + _key;
    const std::string frame = section + ".frame";
    interp.call({"frame", section, "-bg", COLORS.bg});
    interp.call({"frame", frame, "-bg", COLORS.bg, "-padx", 20, "-pady", 12});
    interp.call({"pack", frame, "-fill", "both", "-expand", 1});
    interp.call({"label", frame + ".title", "-text", _host.t(_title_key), "-font",
                 _host.font(16, {"bold"}), "-bg", COLORS.bg, "-fg", COLORS.text, "-anchor", "w"});
    interp.call({"pack", frame + ".title", "-fill", "x"});
    // Returned unpacked, as Screen::build requires: only the inner widgets are packed, and the
    // window decides when the section appears.
    return section;
}

}  // namespace tarvelo::gui
