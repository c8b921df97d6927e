/*
 * Builds the main window's frame and switches the sections shown in it. _build_ui packs from the
 * outside in, because Tk gives each packed widget the room its earlier siblings left over, then
 * shows the first registered section and hooks the close button. _show_section relies on
 * _registry, sections and _screens sharing one index: it packs the chosen section's frame, unpacks
 * the others, restyles the sidebar and then tells the screens.
 */
#include "core/constants.h"
#include "gui/frame/app.h"
#include "gui/kit/colors.h"

namespace tarvelo::gui {
namespace {

std::string_view status_color(std::string_view level) {
    if (level == "success") {
        return COLORS.success;
    }
    if (level == "warning") {
        return COLORS.warning;
    }
    if (level == "error") {
        return COLORS.error;
    }
    // Any other level, an empty or misspelt one included, gets the neutral colour instead of
    // failing.
    return COLORS.text_secondary;
}

}  // namespace

void TarveloApp::_build_ui() {
    _build_top_bar(root);

    // Packed before the body, the footer line keeps the window's bottom pixel row.
    _interp.call({"frame", ".footer", "-bg", COLORS.border, "-height", 1});
    _interp.call({"pack", ".footer", "-fill", "x", "-side", "bottom"});

    body_frame = ".body";
    _interp.call({"frame", body_frame, "-bg", COLORS.bg});
    _interp.call({"pack", body_frame, "-fill", "both", "-expand", 1});
    _build_sidebar(body_frame);

    content_area = body_frame + ".content";
    _interp.call({"frame", content_area, "-bg", COLORS.bg});
    _interp.call({"pack", content_area, "-side", "left", "-fill", "both", "-expand", 1});

    // Packed before any section, the status line stays at the foot whichever is shown.
    status_frame = content_area + ".status";
    _interp.call({"frame", status_frame, "-bg", COLORS.bg});
    _interp.call({"pack", status_frame, "-fill", "x", "-side", "bottom"});
    status_label = status_frame + ".label";
    _interp.call({"label", status_label, "-text",
                  app_name + " v" + std::string(core::APP_VERSION) + " - Ready", "-font", _font(8),
                  "-bg", COLORS.bg, "-fg", COLORS.text_muted, "-anchor", "w", "-padx", 20, "-pady",
                  3});
    _interp.call({"pack", status_label, "-fill", "x"});

    _build_sections();
    // With an empty registry there is no front() to read, so the content area stays bare.
    if (!_registry.empty()) {
        _show_section(_registry.front().key);
    }
    // Replaces Tk's default of destroying the window at once, so that _on_close can ask about
    // running work first.
    _interp.call({"wm", "protocol", root, "WM_DELETE_WINDOW",
                  _interp.command([this](const auto&) { _on_close(); }, root)});
}

void TarveloApp::_show_section(const std::string& name) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].first == name) {
            // Fetching the path through _built_section builds the widgets on the first visit;
            // later visits only pack the same frame again.
            _interp.call({"pack", _built_section(i), "-fill", "both", "-expand", 1});
        } else if (!sections[i].second.empty()) {
            // An empty path means the section was never built, so there is nothing to unpack.
            _interp.call({"pack", "forget", sections[i].second});
        }
    }
    // The screens see this naming the new section.
    current_section = name;
    _restyle_sidebar(name);
    for (std::size_t i = 0; i < _screens.size(); ++i) {
        if (_registry[i].key == name) {
            _screens[i]->shown();
        } else if (!sections[i].second.empty()) {
            // Every built screen except the named one is told, even when it was already out of
            // sight, so hidden() can arrive several times in a row.
            _screens[i]->hidden();
        }
    }
}

void TarveloApp::_show_status(const std::string& text, std::string_view level) {
    _interp.call({status_label, "configure", "-text", text, "-fg", status_color(level)});
}

}  // namespace tarvelo::gui
