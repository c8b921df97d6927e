#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/history/history_store.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen.h"
#include "gui/frame/screen_host.h"
#include "gui/frame/thumbnail_cache.h"
#include "gui/kit/widget_kit.h"

namespace tarvelo::gui {

// The library section: every entry of the download history, newest first, with its
// thumbnail, its file's state and its actions. Redrawn whole after every change of the
// history. Tk thread only.
class LibraryScreen : public Screen {
  public:
    static constexpr int THUMB_W = 80;
    static constexpr int THUMB_H = 48;

    LibraryScreen(ScreenHost& host, core::HistoryStore& history, ThumbnailCache& thumbnails);
    ~LibraryScreen() override;

    std::string build(const std::string& parent) override { return _build_library_section(parent); }

    // Builds the section into `parent` and returns its frame, unpacked.
    std::string _build_library_section(const std::string& parent);
    void _render_library_list();
    // Empties the history after the user confirms.
    void _lib_clear_all();

    void _lib_add_row(std::size_t idx, const core::HistoryEntry& entry);
    void _lib_open_file(const core::HistoryEntry& entry);
    void _lib_open_folder(const core::HistoryEntry& entry);
    void _lib_remove_entry(std::size_t idx);

    // The colour of the entry's platform box: its site's colour, else bg_secondary.
    static std::string platform_color(const std::string& platform);
    // The meta line: date, format and size, those that are given.
    static std::string meta_line(const core::HistoryEntry& entry);
    // The picture shrunk to fit THUMB_W x THUMB_H, aspect kept, never enlarged, opaque.
    static cv::Mat thumbnail_image(const cv::Mat& rgba);

    const std::string& section() const noexcept { return _section; }
    std::string _lib_canvas;
    std::string _lib_inner;
    std::map<std::size_t, PhotoPtr> _lib_thumb_photos;

  private:
    void build_header(const std::string& main);
    void build_list(const std::string& main);
    void build_actions(const std::string& inner, std::size_t idx, const core::HistoryEntry& entry,
                       bool file_exists);
    void _on_thumb(const std::optional<std::filesystem::path>& path, std::size_t idx,
                   const std::string& box, const std::string& label);

    ScreenHost& _host;
    tk::Interp& _interp;
    WidgetKit& _kit;
    core::HistoryStore& _history;
    ThumbnailCache& _thumbnails;
    std::string _section;
    PhotoPtr _lib_icon;
    // Thumbnail answers check it: none lands after the screen is gone.
    LifetimeToken _alive;
};

}  // namespace tarvelo::gui
