/*
 * Draws one card per download and keeps it current through the index that _dl_queue_add returns,
 * which is the card's position in _entries. Updates change single parts of a card, while
 * completion and cancelling both go through end_card, which hides the running parts and recolours
 * the rest. Titles take a separate path: the full text is kept in _full_title by label path, and
 * _fit_queue_title cuts it to the label's width whenever Tk reports a new size. Widgets are
 * checked for existence before they are changed, so a late report for a destroyed card does
 * nothing.
 */
#include "gui/downloader/download_queue.h"

#include <vector>

#include "gui/downloader/downloader_text.h"
#include "gui/kit/colors.h"
#include "gui/kit/widget_kit.h"
#include "tk/font.h"

namespace tarvelo::gui {
namespace {

using text::char_starts;
using text::rstrip;
using text::strip;

constexpr std::string_view ELLIPSIS = "\u2026";

tk::Word ui_font(const WidgetKit& kit, int size, std::vector<std::string> styles = {}) {
    return kit.fonts().word(FontSpec{std::string(UI_FAMILY), size, std::move(styles)});
}

}  // namespace

// The empty test comes first because a path member is an empty string until its widget is built.
bool DownloadQueue::exists(const std::string& widget) const {
    return !widget.empty() && _interp.call_bool({"winfo", "exists", widget});
}

void DownloadQueue::_build_dl_queue_panel(const std::string& parent,
                                          std::function<void()> sync_scroll) {
    // Building the panel again starts the indices at 0, so indices from an earlier build must not
    // be used afterwards.
    _entries.clear();
    _sync_scroll = std::move(sync_scroll);
    const std::string header = _kit.child_path(parent, "qhead");
    _interp.call({"frame", header, "-bg", COLORS.bg});
    _interp.call({"pack", header, "-fill", "x", "-pady", tk::Word{15, 5}});
    const std::string title = _kit.child_path(header, "qtitle");
    _interp.call({"label", title, "-text", "\u25BC  Cola de Descargas", "-font",
                  ui_font(_kit, 12, {"bold"}), "-bg", COLORS.bg, "-fg", COLORS.text});
    _interp.call({"pack", title, "-side", "left"});

    const std::string card = _kit.child_path(parent, "qcard");
    _interp.call({"frame", card, "-bg", COLORS.bg_card});
    _kit._round_card(card, 14);
    _interp.call({"pack", card, "-fill", "x", "-pady", tk::Word{0, 10}, "-padx", 2});
    _dl_queue_inner = _kit.child_path(card, "qinner");
    _interp.call({"frame", _dl_queue_inner, "-bg", COLORS.bg_card});
    _interp.call({"pack", _dl_queue_inner, "-fill", "x", "-padx", 8, "-pady", 8});
    // Shown until the first card arrives; _dl_queue_add then unpacks it but doesn't destroy it.
    _dl_queue_empty_label = _kit.child_path(_dl_queue_inner, "qempty");
    _interp.call({"label", _dl_queue_empty_label, "-text",
                  "Las descargas aparecer\u00E1n aqu\u00ED", "-font", ui_font(_kit, 10), "-bg",
                  COLORS.bg_card, "-fg", COLORS.text_muted, "-wraplength", 500, "-justify",
                  "left"});
    _interp.call({"pack", _dl_queue_empty_label, "-anchor", "w", "-padx", 15, "-pady", 20});
}

// Creates the widgets of a card but doesn't register it; _dl_queue_add does that. The parts have
// fixed names below the card's path, so only that path has to differ between cards.
QueueEntry DownloadQueue::build_card(const std::string& title, const std::string& fmt_label) {
    QueueEntry e;
    e.card = _kit.child_path(_dl_queue_inner, "qc");
    _interp.call({"frame", e.card, "-bg", COLORS.bg_card, "-highlightbackground", COLORS.border,
                  "-highlightthickness", 1});
    _interp.call({"pack", e.card, "-fill", "x", "-padx", 10, "-pady", 5});
    const std::string inner = e.card + ".inner";
    _interp.call({"frame", inner, "-bg", COLORS.bg_card});
    _interp.call({"pack", inner, "-fill", "x", "-padx", 12, "-pady", 10});
    e.num_badge = inner + ".badge";
    _interp.call({"label", e.num_badge, "-text", "\u25B6", "-font", ui_font(_kit, 13), "-bg",
                  "#1f2937", "-fg", "#ffffff", "-width", 5, "-height", 2});
    _interp.call({"pack", e.num_badge, "-side", "left", "-padx", tk::Word{0, 12}});
    e.cancel_btn = inner + ".cancel";
    _interp.call({"label", e.cancel_btn, "-text", "\u2715", "-font", ui_font(_kit, 11, {"bold"}),
                  "-bg", COLORS.bg_secondary, "-fg", COLORS.text_secondary, "-width", 3, "-height",
                  1, "-cursor", "hand2"});
    // The packer hands out space in call order. The badge, cancel mark and speed claim their sides
    // first, and the expanding text column comes last to take what remains. Packed earlier, a long
    // title could squeeze them out. The status label goes before the title for the same reason.
    _interp.call({"pack", e.cancel_btn, "-side", "right", "-padx", tk::Word{10, 0}});
    e.speed_lbl = inner + ".speed";
    _interp.call({"label", e.speed_lbl, "-text", "", "-font", ui_font(_kit, 9, {"bold"}), "-bg",
                  COLORS.bg_card, "-fg", COLORS.text_secondary});
    _interp.call({"pack", e.speed_lbl, "-side", "right", "-padx", tk::Word{10, 6}});
    const std::string text_col = inner + ".col";
    _interp.call({"frame", text_col, "-bg", COLORS.bg_card});
    _interp.call({"pack", text_col, "-side", "left", "-fill", "x", "-expand", 1});
    const std::string head = text_col + ".head";
    _interp.call({"frame", head, "-bg", COLORS.bg_card});
    _interp.call({"pack", head, "-fill", "x", "-anchor", "w"});
    e.status_lbl = head + ".status";
    _interp.call({"label", e.status_lbl, "-text", "Descargando...", "-font",
                  ui_font(_kit, 9, {"bold"}), "-bg", COLORS.bg_card, "-fg", COLORS.accent});
    _interp.call({"pack", e.status_lbl, "-side", "right", "-padx", tk::Word{10, 0}});
    e.title_lbl = head + ".title";
    // A coarse cut by character count, since the label has no width yet; _fit_queue_title replaces
    // it once the layout is known.
    _interp.call({"label", e.title_lbl, "-text", _truncate_title(title), "-font",
                  ui_font(_kit, 10, {"bold"}), "-bg", COLORS.bg_card, "-fg", COLORS.text, "-anchor",
                  "w", "-justify", "left"});
    _interp.call(
        {"pack", e.title_lbl, "-side", "left", "-fill", "x", "-expand", 1, "-anchor", "w"});
    if (!fmt_label.empty()) {
        const std::string format = text_col + ".format";
        _interp.call({"label", format, "-text", fmt_label, "-font", ui_font(_kit, 8), "-bg",
                      COLORS.bg_card, "-fg", COLORS.text_muted, "-anchor", "w"});
        _interp.call({"pack", format, "-fill", "x", "-anchor", "w"});
    }
    e.progress = text_col + ".bar";
    _interp.call({"ttk::progressbar", e.progress, "-style", "Custom.Horizontal.TProgressbar",
                  "-mode", "determinate", "-length", 300, "-maximum", 100, "-value", 0});
    _interp.call({"pack", e.progress, "-fill", "x", "-anchor", "w", "-pady", tk::Word{5, 0}});
    return e;
}

int DownloadQueue::_dl_queue_add(const std::string& title, const std::string& url,
                                 const std::string& fmt_label, std::function<void()> on_cancel) {
    if (exists(_dl_queue_empty_label)) {
        _interp.call({"pack", "forget", _dl_queue_empty_label});
    }
    // Taken before the push_back below, so it is the position the new entry will get: 0 for the
    // first card, 1 for the second.
    const int idx = static_cast<int>(_entries.size());
    const std::string& shown = title.empty() ? url : title;
    QueueEntry entry = build_card(shown, fmt_label);
    if (on_cancel) {
        _interp.bind(entry.cancel_btn, "<Button-1>",
                     [on_cancel = std::move(on_cancel)](const tk::Event&) { on_cancel(); });
    }
    // Must be stored before the fit below, which does nothing for a label without an entry. The
    // <Configure> binding repeats the fit on each resize and captures the path by value, because
    // entry is moved away and _entries may relocate.
    _full_title[entry.title_lbl] = shown;
    const std::string label = entry.title_lbl;
    _interp.bind(label, "<Configure>",
                 [this, label](const tk::Event&) { _fit_queue_title(label); });
    _fit_queue_title(label);
    _entries.push_back(std::move(entry));
    if (_sync_scroll) {
        // The new card's height must count before the scroll region is measured.
        _interp.call({"update", "idletasks"});
        _sync_scroll();
    }
    return idx;
}

// Applies the fields that are set, each on its own. An empty status or title counts as not given,
// but an empty speed is written and a progress of 0 is a real value. A colour without a status has
// no effect.
void DownloadQueue::_dl_queue_update(int idx, const QueueUpdate& update) {
    if (idx < 0 || idx >= static_cast<int>(_entries.size())) {
        return;
    }
    const QueueEntry& e = _entries[static_cast<std::size_t>(idx)];
    if (update.status && !update.status->empty() && exists(e.status_lbl)) {
        const std::string color =
            update.color && !update.color->empty() ? *update.color : std::string(COLORS.text_muted);
        _interp.call({e.status_lbl, "configure", "-text", *update.status, "-fg", color});
    }
    if (update.progress && exists(e.progress)) {
        _interp.call({e.progress, "configure", "-value", *update.progress});
    }
    if (update.title && !update.title->empty()) {
        // Needs no existence check here, as _set_queue_title makes its own.
        _set_queue_title(e.title_lbl, *update.title);
    }
    if (update.speed && exists(e.speed_lbl)) {
        _interp.call({e.speed_lbl, "configure", "-text", *update.speed});
    }
}

void DownloadQueue::_dl_queue_complete(int idx, bool success,
                                       const std::optional<std::string>& title,
                                       const std::string& size_info) {
    const QueueEntry* e = entry_at(idx);
    if (e == nullptr) {
        return;
    }
    if (title && !title->empty()) {
        _set_queue_title(e->title_lbl, *title);
    }
    // strip removes the two trailing spaces that stay behind when size_info is empty. size_info is
    // used only on success.
    end_card(*e, success ? strip("Completado \u2713  " + size_info) : std::string("Error \u2717"),
             success ? COLORS.success : COLORS.error);
}

void DownloadQueue::_dl_queue_cancelled(int idx) {
    if (const QueueEntry* e = entry_at(idx)) {
        end_card(*e, "Cancelado", COLORS.warning);
    }
}

// The pointer leads into _entries, so it must not be kept across _dl_queue_add, whose push_back
// may move the entries.
const QueueEntry* DownloadQueue::entry_at(int idx) const {
    if (idx < 0 || idx >= static_cast<int>(_entries.size())) {
        return nullptr;
    }
    return &_entries[static_cast<std::size_t>(idx)];
}

void DownloadQueue::end_card(const QueueEntry& e, const std::string& status,
                             std::string_view color) {
    // Unpacking hides the widgets but leaves them in existence, so a late progress or speed update
    // still succeeds and simply isn't seen. A late status update, however, would overwrite the
    // final text, as nothing marks the card as ended.
    for (const std::string* widget : {&e.progress, &e.speed_lbl, &e.cancel_btn}) {
        if (exists(*widget)) {
            _interp.call({"pack", "forget", *widget});
        }
    }
    if (exists(e.status_lbl)) {
        _interp.call({e.status_lbl, "configure", "-text", status, "-fg", color});
    }
    if (exists(e.num_badge)) {
        _interp.call({e.num_badge, "configure", "-bg", color});
    }
}

// Counts characters, not bytes, so a multi-byte letter is never split. starts holds the byte
// offset of each character plus the end of the text, hence the count of size() - 1. With maxlen
// 46, a title of 50 characters keeps 45 and gains the ellipsis; one of exactly 46 is returned
// whole. Spaces before the cut are dropped, so the result can be shorter.
std::string DownloadQueue::_truncate_title(std::string_view text, std::size_t maxlen) {
    const std::vector<std::size_t> starts = char_starts(text);
    const std::size_t count = starts.size() - 1;
    if (count <= maxlen) {
        return std::string(text);
    }
    // maxlen is unsigned, so 0 - 1 would wrap to a huge index into starts.
    const std::size_t keep = maxlen > 0 ? maxlen - 1 : 0;
    return rstrip(text.substr(0, starts[keep])) + std::string(ELLIPSIS);
}

void DownloadQueue::_set_queue_title(const std::string& lbl, const std::string& full) {
    if (!exists(lbl)) {
        return;
    }
    // Stored before fitting, because the fit reads the text from the map. If the label has no
    // width yet, its visible text changes only at the next <Configure>.
    _full_title[lbl] = full;
    _fit_queue_title(lbl);
}

void DownloadQueue::_fit_queue_title(const std::string& lbl) {
    const auto found = _full_title.find(lbl);
    if (found == _full_title.end() || !exists(lbl)) {
        return;
    }
    const int width = static_cast<int>(_interp.call_int({"winfo", "width", lbl}));
    if (width <= 1) {
        return;  // not laid out yet: the coarse cut stays
    }
    if (!_queue_title_font) {
        // Must be the same font as the title label's in build_card, or the measured widths won't
        // match what is drawn. Built on first use and then kept.
        _queue_title_font = ui_font(_kit, 10, {"bold"});
    }
    const std::string& full = found->second;
    auto measure = [&](std::string_view text) {
        return tk::font_measure(_interp, *_queue_title_font, text);
    };
    std::string text = full;
    if (measure(full) > width) {
        // Widths grow with the prefix, so the longest prefix that fits is found by halving.
        const std::vector<std::size_t> starts = char_starts(full);
        // Counts of characters: a prefix of fits characters is taken to fit and one of too_long is
        // known not to, since the whole title is already too wide. With 10 characters and room for
        // 6 plus the ellipsis, mid runs 5, 7, 6 and the loop ends at fits 6, too_long 7. If not
        // even one character fits, fits stays 0 and the ellipsis stands alone.
        std::size_t fits = 0;
        std::size_t too_long = starts.size() - 1;
        while (too_long - fits > 1) {
            const std::size_t mid = (fits + too_long) / 2;
            const std::string candidate = full.substr(0, starts[mid]) + std::string(ELLIPSIS);
            (measure(candidate) > width ? too_long : fits) = mid;
        }
        text = rstrip(std::string_view(full).substr(0, starts[fits])) + std::string(ELLIPSIS);
    }
    // Skips the write when nothing changed: new text can alter the label's requested size, and a
    // resulting resize would fire <Configure> and bring control back here.
    if (_interp.call({lbl, "cget", "-text"}) != text) {
        _interp.call({lbl, "configure", "-text", text});
    }
}

}  // namespace tarvelo::gui
