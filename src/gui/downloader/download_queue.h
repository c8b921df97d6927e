#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tk/interp.h"

namespace tarvelo::gui {

class WidgetKit;

// The widgets of one card of the queue panel. A card holds no other state: what it shows
// is its state.
struct QueueEntry {
    std::string card;
    std::string title_lbl;
    std::string status_lbl;
    std::string progress;
    std::string num_badge;
    std::string speed_lbl;
    std::string cancel_btn;
};

// What _dl_queue_update changes; a field left empty changes nothing.
struct QueueUpdate {
    std::optional<std::string> status{};
    std::optional<std::string> color{};  // of the status; without one, text_muted
    std::optional<double> progress{};
    std::optional<std::string> title{};
    std::optional<std::string> speed{};  // "" clears the speed
};

// The download queue panel at the foot of the download section: one card for every
// download started since the window was built, never removed, so a card's index stays
// valid for the window's life. Its texts are fixed Spanish texts. Tk thread only.
class DownloadQueue {
  public:
    DownloadQueue(tk::Interp& interp, WidgetKit& kit) : _interp(interp), _kit(kit) {}
    DownloadQueue(const DownloadQueue&) = delete;
    DownloadQueue& operator=(const DownloadQueue&) = delete;

    // Packs the header and the card list into `parent` (the section's scrolled content).
    // `sync_scroll` refreshes the section's scrolling after each new card.
    void _build_dl_queue_panel(const std::string& parent, std::function<void()> sync_scroll = {});

    // Adds a running card and returns its index. The title shows the link while `title`
    // is empty; `on_cancel` runs on a click of the card's cancel mark.
    int _dl_queue_add(const std::string& title, const std::string& url,
                      const std::string& fmt_label, std::function<void()> on_cancel = {});
    // An index out of range is ignored, as are widgets that no longer exist.
    void _dl_queue_update(int idx, const QueueUpdate& update);
    void _dl_queue_complete(int idx, bool success = true,
                            const std::optional<std::string>& title = std::nullopt,
                            const std::string& size_info = "");
    // The card of a cancelled download: "Cancelado" in the warning colour.
    void _dl_queue_cancelled(int idx);

    // The text cut to `maxlen` characters, the last one an ellipsis.
    static std::string _truncate_title(std::string_view text, std::size_t maxlen = 46);
    void _set_queue_title(const std::string& lbl, const std::string& full);
    // Shows as much of the label's full title as its width holds.
    void _fit_queue_title(const std::string& lbl);

    const std::vector<QueueEntry>& _dl_queue_entries() const noexcept { return _entries; }

  private:
    QueueEntry build_card(const std::string& title, const std::string& fmt_label);
    bool exists(const std::string& widget) const;
    const QueueEntry* entry_at(int idx) const;
    // Hides the card's running parts and shows how it ended.
    void end_card(const QueueEntry& e, const std::string& status, std::string_view color);

    tk::Interp& _interp;
    WidgetKit& _kit;
    std::vector<QueueEntry> _entries;
    std::string _dl_queue_inner;
    std::string _dl_queue_empty_label;
    std::function<void()> _sync_scroll;
    std::optional<tk::Word> _queue_title_font;
    // The whole title of each title label, which shows it cut to its width.
    std::map<std::string, std::string> _full_title;
};

}  // namespace tarvelo::gui
