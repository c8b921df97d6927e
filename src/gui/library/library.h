#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/history/history_store.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen.h"
#include "gui/frame/screen_host.h"
#include "gui/frame/thumbnail_cache.h"
#include "gui/kit/widget_kit.h"

namespace tarvelo::gui {

// The library section: the newest 100 entries of the download history, newest first,
// each with its thumbnail, its file's state and its actions. A change of the history
// touches only the rows of the entries that came or went. Tk thread only.
class LibraryScreen : public Screen {
  public:
    LibraryScreen(ScreenHost& host, core::HistoryStore& history, ThumbnailCache& thumbnails);
    ~LibraryScreen() override;

    std::string build(const std::string& parent) override { return _build_library_section(parent); }

    // Builds the section into `parent` and returns its frame, unpacked.
    std::string _build_library_section(const std::string& parent);
    // Draws every row anew: the newest at once, the rest a few at each turn of the event
    // loop, so a long list never holds the loop up.
    void _render_library_list();
    // Whether a render is still drawing rows.
    bool drawing() const noexcept { return !_pending.empty(); }
    // Brings the rows up to the history, making and destroying only those whose entries
    // came or went.
    void _update_library_list();
    // Empties the history after the user confirms.
    void _lib_clear_all();

    // Makes the row of `entry`, packed above `below` (a row) or else at the bottom, and
    // returns its path.
    std::string _lib_add_row(const core::HistoryEntry& entry, const std::string& below = {});
    void _lib_open_file(const core::HistoryEntry& entry);
    void _lib_open_folder(const core::HistoryEntry& entry);
    void _lib_remove_entry(std::size_t idx);

    // The colour of the entry's platform box: its site's colour, else bg_secondary.
    static std::string platform_color(const std::string& platform);
    // The meta line: date, format and size, those that are given.
    static std::string meta_line(const core::HistoryEntry& entry);
    const std::string& section() const noexcept { return _section; }
    // The rows' paths, oldest first, as the entries they show.
    const std::vector<std::string>& row_paths() const noexcept { return _row_paths; }
    std::string _lib_canvas;
    std::string _lib_inner;
    // Each row's thumbnail photo, by the row's path: it lives as long as its row.
    std::map<std::string, PhotoPtr> _lib_thumb_photos;

  private:
    void build_header(const std::string& main);
    void build_list(const std::string& main);
    void build_actions(const std::string& row, const std::string& inner,
                       const core::HistoryEntry& entry, bool file_exists);
    // The entries the list shows: the newest 100 of the history.
    std::span<const core::HistoryEntry> wanted_entries() const;
    // Puts rows for `entries` in the place of rows [from, to).
    void replace_rows(std::size_t from, std::size_t to,
                      std::span<const core::HistoryEntry> entries);
    void remove_row_entry(const std::string& row);
    // Draws pending rows for about DRAW_SLICE, then leaves the rest to the next turn.
    void draw_pending();
    void stop_drawing();
    void _on_thumb(const cv::Mat& picture, const std::string& row, const std::string& box,
                   const std::string& label);

    ScreenHost& _host;
    tk::Interp& _interp;
    WidgetKit& _kit;
    core::HistoryStore& _history;
    ThumbnailCache& _thumbnails;
    std::string _section;
    PhotoPtr _lib_icon;
    // What the rows show, oldest first, and the rows' paths in the same order.
    std::vector<core::HistoryEntry> _shown;
    std::vector<std::string> _row_paths;
    // The entries a render has still to draw, oldest first; they go below the rows drawn.
    std::vector<core::HistoryEntry> _pending;
    std::optional<tk::TimerId> _draw_timer;
    // Thumbnail answers check it: none lands after the screen is gone.
    LifetimeToken _alive;
};

}  // namespace tarvelo::gui
