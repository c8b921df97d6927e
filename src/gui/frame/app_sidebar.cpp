/*
 * Builds the navigation column and colours its rows. _build_sidebar makes one row for each
 * registry entry, all in the inactive style, and records the widget paths in sidebar_buttons; a
 * click on a row calls _show_section. That in turn calls _restyle_sidebar, which goes through the
 * recorded rows and highlights the one whose key matches.
 */
#include "core/constants.h"
#include "gui/frame/app.h"
#include "gui/kit/colors.h"

namespace tarvelo::gui {

std::string TarveloApp::_build_sidebar(const std::string& parent) {
    const std::string sidebar = parent + ".sidebar";
    _interp.call({"frame", sidebar, "-bg", COLORS.sidebar_bg, "-width", 225});
    _interp.call({"pack", sidebar, "-side", "left", "-fill", "y"});
    // Fixed width whatever the items ask for, in every language.
    _interp.call({"pack", "propagate", sidebar, 0});

    // Packed before the items, the version stays at the foot of the column.
    const std::string version_lbl = sidebar + ".version";
    _interp.call({"label", version_lbl, "-text", "v" + std::string(core::APP_VERSION), "-font",
                  _font(8), "-bg", COLORS.sidebar_bg, "-fg", COLORS.text_muted});
    _interp.call({"pack", version_lbl, "-side", "bottom", "-anchor", "w", "-padx", 16, "-pady",
                  tk::Word{6, 10}});

    for (const SectionEntry& nav : _registry) {
        // The key becomes part of a Tk widget path, so it must not contain a dot or begin with a
        // capital letter.
        SidebarItem b{.key = nav.key, .item = sidebar + "." + nav.key};
        b.bar = b.item + ".bar";
        b.content = b.item + ".content";
        b.icon_lbl = b.content + ".icon";
        b.text_lbl = b.content + ".text";
        _interp.call({"frame", b.item, "-bg", COLORS.sidebar_bg, "-cursor", "hand2"});
        _interp.call({"pack", b.item, "-fill", "x", "-padx", 8, "-pady", 2});
        // The narrow strip at the row's left edge starts in the sidebar's own colour and so cannot
        // be seen; _restyle_sidebar colours it for the active row.
        _interp.call({"frame", b.bar, "-bg", COLORS.sidebar_bg, "-width", 4});
        _interp.call({"pack", b.bar, "-side", "left", "-fill", "y"});
        _interp.call({"frame", b.content, "-bg", COLORS.sidebar_bg});
        _interp.call({"pack", b.content, "-side", "left", "-fill", "x", "-expand", 1, "-padx",
                      tk::Word{8, 0}, "-pady", 8});
        // The row keeps the photo handle for later restyling. When no icon is returned, the label
        // gets an empty image name and the row shows text alone.
        b.icon_dark = _kit._icon(nav.icon, "dark", 22);
        _interp.call({"label", b.icon_lbl, "-bg", COLORS.sidebar_bg, "-image",
                      b.icon_dark ? b.icon_dark->name() : std::string()});
        _interp.call({"pack", b.icon_lbl, "-side", "left", "-padx", tk::Word{2, 12}});
        _interp.call({"label", b.text_lbl, "-text", t(nav.text_key), "-font", _font(9), "-bg",
                      COLORS.sidebar_bg, "-fg", COLORS.sidebar_fg, "-anchor", "w"});
        _interp.call({"pack", b.text_lbl, "-side", "left", "-fill", "x", "-expand", 1});

        // Tk delivers a click to the widget under the pointer and not to the frames around it, so
        // all five widgets of a row need the binding for the whole row to react.
        for (const std::string& widget : {b.item, b.bar, b.content, b.icon_lbl, b.text_lbl}) {
            // The key is captured by value because b is a local of this round and is moved away
            // just below.
            _interp.bind(widget, "<Button-1>",
                         [this, key = b.key](const tk::Event&) { _show_section(key); });
        }
        // Moved last, since b's fields are read up to this point and are unspecified afterwards.
        sidebar_buttons.push_back(std::move(b));
    }
    return sidebar;
}

// Sets the colours of every row, not just the two that change, so the result does not depend on
// which section was active before. A name that matches no row leaves all of them inactive.
void TarveloApp::_restyle_sidebar(const std::string& name) {
    for (const SidebarItem& b : sidebar_buttons) {
        const bool active = b.key == name;
        const std::string_view row_bg = active ? COLORS.sidebar_active_bg : COLORS.sidebar_bg;
        const std::string_view fg = active ? COLORS.sidebar_active_fg : COLORS.sidebar_fg;
        _interp.call({b.item, "configure", "-bg", row_bg});
        _interp.call({b.content, "configure", "-bg", row_bg});
        // On inactive rows the strip takes the row's background and disappears again.
        _interp.call({b.bar, "configure", "-bg", active ? COLORS.primary : row_bg});
        if (b.icon_dark) {
            _interp.call({b.icon_lbl, "configure", "-image", b.icon_dark->name(), "-bg", row_bg});
        } else {
            _interp.call({b.icon_lbl, "configure", "-bg", row_bg});
        }
        _interp.call({b.text_lbl, "configure", "-bg", row_bg, "-fg", fg});
    }
}

}  // namespace tarvelo::gui
