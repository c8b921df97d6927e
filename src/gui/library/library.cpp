/*
 * Shows the newest history entries as a scrolling list, newest on top, and keeps it in step with
 * the history store. _build_library_section comes first: it makes the widgets, hooks on_change and
 * starts the first render. A later change either redraws everything in short slices or replaces
 * just the rows that differ. _shown and _row_paths describe the same rows index by index, oldest
 * first, the reverse of the screen; _pending holds entries still to be drawn. Clearing and
 * removing act on the store, not on the rows.
 */
#include "gui/library/library.h"

#include <algorithm>
#include <chrono>

#include "core/constants.h"
#include "gui/frame/wheel_dispatcher.h"
#include "gui/kit/colors.h"
#include "gui/library/row_plan.h"

namespace tarvelo::gui {
namespace {

// How long a render draws rows before the event loop gets a turn.
constexpr std::chrono::milliseconds DRAW_SLICE{5};

}  // namespace

LibraryScreen::LibraryScreen(ScreenHost& host, core::HistoryStore& history,
                             ThumbnailCache& thumbnails)
    : _host(host),
      _interp(host.interp),
      _kit(host.kit),
      _history(history),
      _thumbnails(thumbnails) {}

LibraryScreen::~LibraryScreen() {
    // The draw timer and the history hook both capture this, so they are dropped before the
    // widgets are destroyed.
    stop_drawing();
    _alive.end();
    _history.on_change = nullptr;
    tk::destroy_if_exists(_interp, _section);
}

std::string LibraryScreen::_build_library_section(const std::string& parent) {
    _section = _kit.child_path(parent, "library");
    _interp.call({"frame", _section, "-bg", COLORS.bg});
    const std::string main = _section + ".main";
    _interp.call({"frame", main, "-bg", COLORS.bg});
    _interp.call({"pack", main, "-fill", "both", "-expand", 1, "-padx", 20, "-pady", 15});
    build_header(main);
    build_list(main);
    _history.on_change = [this] { _update_library_list(); };
    _render_library_list();
    // The section is returned unpacked; placing it is up to the caller.
    return _section;
}

void LibraryScreen::build_header(const std::string& main) {
    const std::string title_frame = main + ".title";
    _interp.call({"frame", title_frame, "-bg", COLORS.bg});
    _interp.call({"pack", title_frame, "-fill", "x", "-pady", tk::Word{0, 12}});
    // Held in a member so that the photo lives on while the label shows it. Without an icon the
    // header is just the title and the button.
    _lib_icon = _kit._icon("library", "white", 22);
    if (_lib_icon) {
        // X11's Tk leaves out a label's padding around an image: the tile is a frame
        // with the picture packed inside it.
        const std::string tile = title_frame + ".icon";
        _interp.call({"frame", tile, "-bg", COLORS.brand});
        _interp.call({"label", tile + ".image", "-image", _lib_icon->name(), "-bg", COLORS.brand,
                      "-borderwidth", 0, "-highlightthickness", 0});
        _interp.call({"pack", tile + ".image", "-padx", 8, "-pady", 6});
        _interp.call({"pack", tile, "-side", "left", "-padx", tk::Word{0, 10}});
    }
    const std::string title = title_frame + ".text";
    _interp.call({"label", title, "-text", _host.t("lib_title"), "-font", _host.font(16, {"bold"}),
                  "-bg", COLORS.bg, "-fg", COLORS.text});
    _interp.call({"pack", title, "-side", "left"});
    const std::string clear = title_frame + ".clear";
    _interp.call({"button", clear, "-text", _host.t("lib_clear"), "-font", _host.font(9), "-bg",
                  COLORS.bg_secondary, "-fg", COLORS.error, "-relief", "flat", "-padx", 12, "-pady",
                  5, "-cursor", "hand2"});
    _interp.call({clear, "configure", "-command",
                  _interp.command([this](const auto&) { _lib_clear_all(); }, clear)});
    _interp.call({"pack", clear, "-side", "right"});
}

void LibraryScreen::build_list(const std::string& main) {
    const std::string list_card = main + ".list";
    _interp.call({"frame", list_card, "-bg", COLORS.bg_card, "-highlightbackground", COLORS.border,
                  "-highlightthickness", 1, "-relief", "flat"});
    _interp.call({"pack", list_card, "-fill", "both", "-expand", 1});
    _lib_canvas = list_card + ".canvas";
    const std::string scrollbar = list_card + ".scroll";
    _lib_inner = _lib_canvas + ".inner";
    _interp.call({"canvas", _lib_canvas, "-bg", COLORS.bg_card, "-highlightthickness", 0});
    _interp.call({"ttk::scrollbar", scrollbar, "-orient", "vertical", "-command",
                  tk::Word{_lib_canvas, "yview"}});
    _interp.call({"frame", _lib_inner, "-bg", COLORS.bg_card});
    // Adding or destroying rows resizes the inner frame, and the scroll region has to follow or
    // the new rows could not be reached.
    _interp.bind(_lib_inner, "<Configure>", [this](const tk::Event&) {
        _interp.call({_lib_canvas, "configure", "-scrollregion",
                      _interp.call({_lib_canvas, "bbox", "all"})});
    });
    // A canvas scrolls its items, not widgets packed in it, so the frame holding the rows is
    // embedded as a window item.
    const std::string window = _interp.call(
        {_lib_canvas, "create", "window", 0, 0, "-window", _lib_inner, "-anchor", "nw"});
    _interp.call({_lib_canvas, "configure", "-yscrollcommand", tk::Word{scrollbar, "set"}});
    // The embedded frame would otherwise keep the width its rows ask for; this stretches it to the
    // canvas.
    _interp.bind(_lib_canvas, "<Configure>", [this, window](const tk::Event& event) {
        _interp.call({_lib_canvas, "itemconfigure", window, "-width", event.width});
    });
    _interp.call({"pack", _lib_canvas, "-side", "left", "-fill", "both", "-expand", 1});
    _interp.call({"pack", scrollbar, "-side", "right", "-fill", "y"});
    // Only while the library is shown: a hidden list must not move under other sections.
    _host.wheel.add(
        [this] {
            return _interp.call_bool({"winfo", "ismapped", _section});
        },
        [this](int units) {
            _interp.call({_lib_canvas, "yview", "scroll", units, "units"});
        });
}

std::span<const core::HistoryEntry> LibraryScreen::wanted_entries() const {
    const std::span<const core::HistoryEntry> entries = _history.download_history;
    // The newest entries are at the end of the history. The min matters because asking a span for
    // more than it holds is undefined. The result is a view into the store and is good only until
    // the history changes.
    return entries.last(std::min(entries.size(), core::HISTORY_FILE_LIMIT));
}

void LibraryScreen::_render_library_list() {
    // Until the section has been built there is no frame to draw into.
    if (_lib_inner.empty()) {
        return;
    }
    // A slice left over from an earlier render would add its rows to the new list, so it is
    // cancelled before anything is emptied.
    stop_drawing();
    for (const std::string& child : _interp.call_list({"winfo", "children", _lib_inner})) {
        _interp.call({"destroy", child});
    }
    _lib_thumb_photos.clear();
    _shown.clear();
    _row_paths.clear();
    const auto wanted = wanted_entries();
    if (wanted.empty()) {
        const std::string empty = _kit.child_path(_lib_inner, "empty");
        _interp.call({"label", empty, "-text", _host.t("lib_empty"), "-font", _host.font(10), "-bg",
                      COLORS.bg_card, "-fg", COLORS.text_muted, "-wraplength", 500, "-justify",
                      "left"});
        _interp.call({"pack", empty, "-anchor", "w", "-padx", 15, "-pady", 20});
        return;
    }
    // Copied, since later slices run from the event loop, when the history behind the view may
    // have changed.
    _pending.assign(wanted.begin(), wanted.end());
    draw_pending();
}

// Needs at least one pending entry, as the loop takes one before it tests. That also means each
// slice makes progress even if a single row takes longer than DRAW_SLICE.
void LibraryScreen::draw_pending() {
    // The timer that led here has fired, so its handle must not be left for stop_drawing to
    // cancel.
    _draw_timer.reset();
    const auto start = std::chrono::steady_clock::now();
    do {
        // Newest first, each below the rows drawn before it.
        _row_paths.insert(_row_paths.begin(), _lib_add_row(_pending.back()));
        // Moved only after _lib_add_row has read it. Entries A, B, C are drawn C, B, A, and
        // inserting at the front leaves _shown as A, B, C again.
        _shown.insert(_shown.begin(), std::move(_pending.back()));
        _pending.pop_back();
    } while (!_pending.empty() && std::chrono::steady_clock::now() - start < DRAW_SLICE);
    if (!_pending.empty()) {
        // Tk lays out and maps the new rows when idle; the next slice waits for that, so
        // the work of all the rows never comes at once.
        _draw_timer = _interp.after_idle([this] {
            // The idle handle gives way to the timer's, so _draw_timer names whatever is due next
            // and stop_drawing can cancel either stage.
            _draw_timer = _interp.after(std::chrono::milliseconds(0), [this] { draw_pending(); });
        });
    }
}

void LibraryScreen::stop_drawing() {
    if (_draw_timer) {
        _interp.after_cancel(*_draw_timer);
        _draw_timer.reset();
    }
    _pending.clear();
}

void LibraryScreen::_update_library_list() {
    const auto wanted = wanted_entries();
    // The empty text comes or goes, or a render is still drawing: drawn anew.
    if (_shown.empty() || wanted.empty() || drawing()) {
        _render_library_list();
        return;
    }
    const RowPlan plan = plan_rows(_shown, wanted);
    replace_rows(0, plan.dropped, {});
    // The plan's kept counts refer to the list after the dropped rows are gone, so _shown.size()
    // has to be read after the first call. Take A B C D shown, B C D E wanted, and a plan of
    // dropped 1, kept_front 3, kept_back 0: the first call removes A, the second has from = to = 3
    // and inserts E.
    replace_rows(plan.kept_front, _shown.size() - plan.kept_back,
                 wanted.subspan(plan.kept_front, wanted.size() - plan.kept_front - plan.kept_back));
}

// Swaps the rows in [from, to) for new ones, updating both lists together. Equal bounds make it a
// pure insertion, and empty entries a pure removal. It requires from <= to <= _shown.size().
void LibraryScreen::replace_rows(std::size_t from, std::size_t to,
                                 std::span<const core::HistoryEntry> entries) {
    // The widgets and thumbnails go first, because their paths are lost once _row_paths is erased.
    for (std::size_t i = from; i < to; ++i) {
        _interp.call({"destroy", _row_paths[i]});
        _lib_thumb_photos.erase(_row_paths[i]);
    }
    const auto at = [from](auto& list) { return list.begin() + static_cast<std::ptrdiff_t>(from); };
    _shown.erase(at(_shown), _shown.begin() + static_cast<std::ptrdiff_t>(to));
    _row_paths.erase(at(_row_paths), _row_paths.begin() + static_cast<std::ptrdiff_t>(to));
    // The newest row is on top: the new rows go above the older ones, newest first.
    const std::string below = from > 0 ? _row_paths[from - 1] : std::string();
    std::vector<std::string> made(entries.size());
    // Rows are created from the newest down, while made keeps the order of entries so that it can
    // be inserted beside _shown unchanged. Testing before the decrement lets the unsigned index
    // stop at 0 and copes with no entries.
    for (std::size_t i = entries.size(); i-- > 0;) {
        made[i] = _lib_add_row(entries[i], below);
    }
    _shown.insert(at(_shown), entries.begin(), entries.end());
    _row_paths.insert(at(_row_paths), made.begin(), made.end());
}

void LibraryScreen::_lib_clear_all() {
    if (_history.download_history.empty()) {
        return;
    }
    if (_host.dialogs.ask_yes_no(core::APP_NAME_PRO, _host.t("lib_clear_confirm"))) {
        _history.clear();
    }
}

// The index counts through the whole history, not through the rows on show.
void LibraryScreen::_lib_remove_entry(std::size_t idx) {
    _history.remove(idx);
}

// Rows are identified by widget path, because their positions shift as others come and go. A path
// no longer listed is ignored.
void LibraryScreen::remove_row_entry(const std::string& row) {
    const auto found = std::find(_row_paths.begin(), _row_paths.end(), row);
    if (found == _row_paths.end()) {
        return;
    }
    // The rows show the newest entries; one that no longer matches its entry (the list
    // was changed without a word) removes nothing rather than another entry.
    const auto pos = static_cast<std::size_t>(found - _row_paths.begin());
    // The rows mirror the tail of the history: with 120 entries and 100 rows, row 0 is entry 20.
    // This holds halfway through a render too, when _shown has just the newest ones. If the
    // history has shrunk below the row count the subtraction can wrap to a huge number, which the
    // range test then rejects.
    const std::size_t idx = _history.download_history.size() - _shown.size() + pos;
    if (idx < _history.download_history.size() && _history.download_history[idx] == _shown[pos]) {
        _lib_remove_entry(idx);
    }
}

}  // namespace tarvelo::gui
