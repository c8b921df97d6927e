/*
 * Runs the AI section: a sidebar of sub-tools beside an area that displays one of them. The
 * constructor creates the sub-tool screens, but widgets come later: the section's content when
 * first needed, each sub-tool's frame when first selected. _entries and _sub_tools match by index,
 * while _sub_buttons and _sub_frames are keyed by the entry's key. _ai_show_subtool makes the
 * switch; shown() and hidden() reach only the current screen, whereas busy() and stop() go through
 * all of them. _build_aitools_section has to come first, because the widget paths start from
 * _section.
 */
#include "gui/ai_tools/ai_tools_screen.h"

#include "gui/kit/colors.h"

namespace tarvelo::gui {

namespace {

// The sub-sidebar's own colours: its surface and inactive rows, and the active row
// (the white of the sub-tool area beside it).
constexpr std::string_view SIDEBAR_BG = "#f0f2f5";
constexpr std::string_view ACTIVE_BG = "#ffffff";
constexpr int SIDEBAR_WIDTH = 170;
// In pixels, and narrower than the sidebar because the icon and padding share the row.
constexpr int DESC_WRAP = 120;
constexpr int ICON_SIZE = 22;
// Has to match an entry's key to take effect; otherwise the first entry is opened.
constexpr std::string_view FIRST_SUB_TOOL = "transcriber";

}  // namespace

AiToolsScreen::AiToolsScreen(ScreenHost& host, AiServices services,
                             std::vector<SubToolEntry> sub_tools)
    : _host(host),
      _interp(host.interp),
      _services(std::move(services)),
      _entries(std::move(sub_tools)) {
    // Done in the body, after the initialisers, so a factory that uses the section finds its
    // services in place. The push order keeps _sub_tools[i] paired with _entries[i].
    for (const SubToolEntry& entry : _entries) {
        _sub_tools.push_back(entry.factory(*this));
    }
}

AiToolsScreen::~AiToolsScreen() {
    // Sub-tools first: their frames live inside the section's.
    while (!_sub_tools.empty()) {
        // Leaving this to the members' own destruction would be too late, as that follows the
        // destroy call below. Screens go in reverse order of creation.
        _sub_tools.pop_back();
    }
    tk::destroy_if_exists(_interp, _section);
}

// Creates just the empty frame and returns its path without packing it; the content waits for
// build_content().
std::string AiToolsScreen::_build_aitools_section(const std::string& parent) {
    _section = _host.kit.child_path(parent, "aitools");
    _interp.call({"frame", _section, "-bg", COLORS.bg});
    return _section;
}

void AiToolsScreen::shown() {
    // Building selects the first sub-tool while _section_shown is still false, so that screen
    // hears shown() only from the call below. Setting the flag earlier would notify it twice.
    build_content();
    _section_shown = true;
    if (Screen* screen = current_screen()) {
        screen->shown();
    }
}

void AiToolsScreen::hidden() {
    // A sub-tool selected from now on is not notified at once; the next shown() of the section
    // tells it.
    _section_shown = false;
    if (Screen* screen = current_screen()) {
        screen->hidden();
    }
}

std::optional<std::string> AiToolsScreen::busy() const {
    std::string what;
    for (const auto& screen : _sub_tools) {
        if (auto busy = screen->busy()) {
            // Two busy screens answering "a" and "b" give "a, b"; idle ones add nothing.
            what += (what.empty() ? "" : ", ") + *busy;
        }
    }
    return what.empty() ? std::nullopt : std::optional(what);
}

void AiToolsScreen::stop() {
    for (const auto& screen : _sub_tools) {
        screen->stop();
    }
}

bool AiToolsScreen::_check_dep(std::string_view name) const {
    const auto probe = _services.probes.find(name);
    // An unknown name or an empty probe counts as unavailable; calling an empty std::function
    // would throw. An exception from the probe itself reaches the caller.
    return probe != _services.probes.end() && probe->second && probe->second();
}

void AiToolsScreen::_ai_browse_folder(tk::Var& var) {
    const auto folder = _host.dialogs.choose_directory("", "");
    // A cancelled dialog or an empty path leaves the variable as it was.
    if (folder && !folder->empty()) {
        var.set(*folder);
    }
}

void AiToolsScreen::build_content() {
    if (_content_built) {
        return;
    }
    // Set before the building starts, because _ai_show_subtool() at the end calls build_content()
    // again; with the flag still false the two would recurse without end.
    _content_built = true;
    build_header();
    const std::string card = _section + ".card";
    _interp.call({"frame", card, "-bg", COLORS.bg_card, "-highlightbackground", COLORS.border,
                  "-highlightthickness", 1});
    _interp.call(
        {"pack", card, "-fill", "both", "-expand", 1, "-padx", 20, "-pady", tk::Word{0, 15}});
    build_sub_sidebar(card);
    _sub_area = card + ".area";
    _interp.call({"frame", _sub_area, "-bg", COLORS.bg_card});
    _interp.call({"pack", _sub_area, "-side", "left", "-fill", "both", "-expand", 1});
    if (!_entries.empty()) {
        const bool has_first = _sub_buttons.contains(std::string(FIRST_SUB_TOOL));
        _ai_show_subtool(has_first ? std::string(FIRST_SUB_TOOL) : _entries.front().key);
    }
}

void AiToolsScreen::build_header() {
    const std::string header = _section + ".header";
    _interp.call({"frame", header, "-bg", COLORS.bg});
    _interp.call({"pack", header, "-fill", "x", "-padx", 20, "-pady", tk::Word{15, 8}});
    // The label knows the image only by name, so the handle is kept in a member. Without an icon
    // the header shows just the title.
    _title_icon = _host.kit._icon("aitools", "white", ICON_SIZE);
    if (_title_icon) {
        _interp.call({"label", header + ".icon", "-image", _title_icon->name(), "-bg", COLORS.brand,
                      "-padx", 8, "-pady", 6});
        _interp.call({"pack", header + ".icon", "-side", "left", "-padx", tk::Word{0, 10}});
    }
    _interp.call({"label", header + ".title", "-text", _host.t("ai_title"), "-font",
                  _host.font(16, {"bold"}), "-bg", COLORS.bg, "-fg", COLORS.text});
    _interp.call({"pack", header + ".title", "-side", "left"});
}

void AiToolsScreen::build_sub_sidebar(const std::string& card) {
    const std::string sidebar = card + ".sub";
    _interp.call({"frame", sidebar, "-bg", SIDEBAR_BG, "-width", SIDEBAR_WIDTH});
    _interp.call({"pack", sidebar, "-side", "left", "-fill", "y"});
    // Keeps its width whatever the texts of the language need.
    _interp.call({"pack", "propagate", sidebar, 0});
    _interp.call({"label", sidebar + ".caption", "-text", _host.t("ai_tools_label"), "-font",
                  _host.font(9, {"bold"}), "-bg", SIDEBAR_BG, "-fg", COLORS.text_muted});
    _interp.call(
        {"pack", sidebar + ".caption", "-anchor", "w", "-padx", 12, "-pady", tk::Word{12, 6}});
    for (const SubToolEntry& entry : _entries) {
        build_row(sidebar, entry);
    }
}

// Builds one clickable row and records its widget paths in a SubButton, from which restyle_rows()
// later recolours it.
void AiToolsScreen::build_row(const std::string& sidebar, const SubToolEntry& entry) {
    SubButton button;
    button.item = _host.kit.child_path(sidebar, "item");
    _interp.call({"frame", button.item, "-bg", SIDEBAR_BG, "-cursor", "hand2"});
    _interp.call({"pack", button.item, "-fill", "x", "-padx", 6, "-pady", 2});
    button.row = button.item + ".row";
    _interp.call({"frame", button.row, "-bg", SIDEBAR_BG});
    _interp.call({"pack", button.row, "-fill", "x", "-padx", 8, "-pady", 6});
    button.icon = _host.kit._icon(entry.icon, "dark", ICON_SIZE);
    // Without an icon icn_lbl stays unset, and both the click bindings and restyle_rows() leave it
    // out.
    if (button.icon) {
        button.icn_lbl = button.row + ".icon";
        _interp.call({"label", *button.icn_lbl, "-image", button.icon->name(), "-bg", SIDEBAR_BG});
        _interp.call({"pack", *button.icn_lbl, "-side", "left", "-padx", tk::Word{0, 8}});
    }
    button.text_col = button.row + ".text";
    _interp.call({"frame", button.text_col, "-bg", SIDEBAR_BG});
    _interp.call({"pack", button.text_col, "-side", "left", "-fill", "x", "-expand", 1});
    button.name_lbl = button.text_col + ".name";
    _interp.call({"label", button.name_lbl, "-text", _host.t(entry.name_key), "-font",
                  _host.font(10, {"bold"}), "-bg", SIDEBAR_BG, "-fg", COLORS.text, "-anchor", "w"});
    _interp.call({"pack", button.name_lbl, "-fill", "x"});
    button.desc_lbl = button.text_col + ".desc";
    _interp.call({"label", button.desc_lbl, "-text", _host.t(entry.desc_key), "-font",
                  _host.font(8), "-bg", SIDEBAR_BG, "-fg", COLORS.text_muted, "-anchor", "w",
                  "-justify", "left", "-wraplength", DESC_WRAP});
    _interp.call({"pack", button.desc_lbl, "-fill", "x"});

    // The text column has no binding: its two labels cover it.
    std::vector<std::string> clickable = {button.item, button.row, button.name_lbl,
                                          button.desc_lbl};
    if (button.icn_lbl) {
        clickable.push_back(*button.icn_lbl);
    }
    // Tk delivers a click to the widget under the pointer, not to its parent frames, so each
    // covering widget needs its own binding. The key is copied because the handler outlives the
    // loop.
    for (const std::string& widget : clickable) {
        _interp.bind(widget, "<Button-1>",
                     [this, key = entry.key](const tk::Event&) { _ai_show_subtool(key); });
    }
    _sub_buttons.emplace(entry.key, std::move(button));
}

// Builds a sub-tool's widgets on first request and remembers the frame path, so later selections
// reuse the frame with whatever it holds. The index must be valid for both _entries and
// _sub_tools.
std::string AiToolsScreen::frame_of(std::size_t index) {
    const std::string& key = _entries[index].key;
    auto frame = _sub_frames.find(key);
    if (frame == _sub_frames.end()) {
        frame = _sub_frames.emplace(key, _sub_tools[index]->build(_sub_area)).first;
    }
    return frame->second;
}

void AiToolsScreen::_ai_show_subtool(const std::string& name) {
    // Lets a sub-tool be chosen before the section was first shown. Asking for "tts" then selects
    // the default sub-tool inside this call and moves on to "tts" below.
    build_content();
    if (_current_sub == name) {
        return;
    }
    std::size_t index = 0;
    while (index < _entries.size() && _entries[index].key != name) {
        ++index;
    }
    // An unknown name returns before anything has changed, so the current sub-tool stays.
    if (index == _entries.size()) {
        return;
    }
    // Must be read before _current_sub changes, since current_screen() looks the screen up by that
    // key.
    Screen* previous = current_screen();
    // Built before the old frame is unpacked, so if build() throws, the current sub-tool is still
    // selected and in place.
    const std::string frame = frame_of(index);
    _current_sub = name;
    // Forgets the target frame as well; it is packed again right after, and forgetting an unpacked
    // frame does nothing.
    for (const auto& [key, other] : _sub_frames) {
        _interp.call({"pack", "forget", other});
    }
    _interp.call({"pack", frame, "-fill", "both", "-expand", 1});
    restyle_rows(name);
    // While the section is hidden only the selection changes. Otherwise the old screen hears
    // hidden() before the new one hears shown().
    if (_section_shown) {
        if (previous) {
            previous->hidden();
        }
        _sub_tools[index]->shown();
    }
}

void AiToolsScreen::restyle_rows(const std::string& name) {
    for (const SubToolEntry& entry : _entries) {
        // at() throws for a missing key; build_sub_sidebar() has made a row for each entry before
        // the first selection gets here.
        const SubButton& button = _sub_buttons.at(entry.key);
        const bool active = entry.key == name;
        const std::string_view bg = active ? ACTIVE_BG : SIDEBAR_BG;
        // Includes the text column, which has no click binding but would show the old colour
        // around its labels.
        std::vector<std::string> widgets = {button.item, button.row, button.name_lbl,
                                            button.desc_lbl, button.text_col};
        if (button.icn_lbl) {
            widgets.push_back(*button.icn_lbl);
        }
        for (const std::string& widget : widgets) {
            _interp.call({widget, "configure", "-bg", bg});
        }
        // Only the outermost frame carries the active outline, two pixels wide; a thickness of 0
        // removes it from the other rows.
        _interp.call({button.item, "configure", "-highlightbackground",
                      active ? COLORS.accent : SIDEBAR_BG, "-highlightthickness", active ? 2 : 0});
    }
}

// Null when no entry has the key _current_sub, which is why callers test the result.
Screen* AiToolsScreen::current_screen() const {
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        if (_entries[i].key == _current_sub) {
            return _sub_tools[i].get();
        }
    }
    return nullptr;
}

}  // namespace tarvelo::gui
