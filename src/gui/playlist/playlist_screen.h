#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/jobs/child_job.h"
#include "core/jobs/progress.h"
#include "core/playlist/playlist_listing.h"
#include "core/playlist/playlist_run.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen.h"
#include "gui/frame/screen_host.h"
#include "gui/kit/widget_kit.h"
#include "tk/var.h"

namespace tarvelo::gui {

// The playlist section: a link, its listing as a checklist, and the ticked entries
// downloaded one after another with a status per row. Tk thread only; the listing and
// the run each go on a worker of their own whose every result comes back by a post.
class PlaylistScreen : public Screen {
  public:
    // `limits` go to every listing and run (tests shrink them).
    explicit PlaylistScreen(ScreenHost& host, core::PlaylistLimits limits = {});
    // Ends a running listing or run; their workers start nothing more.
    ~PlaylistScreen() override;

    std::string build(const std::string& parent) override {
        return _build_playlist_section(parent);
    }
    // "playlist download" while a run goes on.
    std::optional<std::string> busy() const override;
    // Ends the running yt-dlp and the run with it, and a running listing.
    void stop() override;

    std::string _build_playlist_section(const std::string& parent);
    void _pl_browse();

    // Lists the typed link; refused while a listing or a run goes on.
    void _pl_fetch_playlist();
    // Exactly one of the two is set.
    void _pl_fetch_done(std::optional<std::vector<core::PlaylistVideo>> videos,
                        std::optional<std::string> error);
    void _pl_toggle_all(bool state);
    // The scroll region anew, after the window comes back from being minimised.
    void _refresh_playlist_canvas();

    // Downloads the ticked rows; refused while a listing or a run goes on.
    void _pl_download_selected();
    void _pl_stop_download();
    void _pl_download_done(const core::PlaylistSummary& summary);
    // Waits for idle time while the window is minimised.
    void _pl_update_row_status(std::size_t row_idx, const std::string& text,
                               const std::string& color);
    void _pl_apply_row_status(std::size_t row_idx, const std::string& text,
                              const std::string& color);

    // True while rows of the last listing are still being made.
    bool _pl_building_rows() const noexcept { return _next_row < _pl_videos.size(); }

    std::unique_ptr<tk::Var> _pl_url_var;
    std::shared_ptr<RoundButton> _pl_fetch_btn;
    std::shared_ptr<RoundedField> _pl_format_combo;
    std::unique_ptr<tk::Var> _pl_format_var;
    std::unique_ptr<tk::Var> _pl_out_dir;
    std::unique_ptr<tk::Var> _pl_status_var;
    std::string _pl_url_entry;
    std::string _pl_browse_btn;
    std::string _pl_progress;
    std::string _pl_list_buttons;
    std::string _pl_select_all_btn;
    std::string _pl_deselect_btn;
    std::shared_ptr<RoundButton> _pl_download_btn;
    std::shared_ptr<RoundButton> _pl_stop_btn;
    std::string _pl_canvas_frame;
    // The rows are drawn on the canvas, not made of widgets: a list of thousands shows
    // and scrolls at once.
    std::string _pl_canvas;

    std::vector<core::PlaylistVideo> _pl_videos;
    // One tick variable and its check box's canvas item per row, in the order of
    // _pl_videos.
    std::vector<std::pair<std::unique_ptr<tk::Var>, std::string>> _pl_checkboxes;
    // The canvas item of each row's status text.
    std::map<std::size_t, std::string> _pl_row_status;
    bool _pl_fetching = false;
    bool _pl_downloading = false;
    bool _pl_stop_requested = false;

  private:
    // Makes rows from _next_row on for a few milliseconds, then lets the loop turn.
    void build_rows_slice();
    void build_row(std::size_t i);
    // The cards span the canvas's width.
    void fit_rows_to_width(int width);
    // The scroll region spans the rows; the view starts at their left edge.
    void show_whole_width();
    int card_right() const noexcept;
    // A click on the list: ticks or unticks the row whose box is under it.
    void toggle_at(int x, int y);
    // Edges of a canvas item's bounding box.
    int bottom_of(const std::string& item);
    int right_of(const std::string& item);
    void show_run_progress(std::size_t position, const core::jobs::Progress& progress);
    void set_progress_value(double value);
    void open_folder(const std::string& folder);

    ScreenHost& _host;
    tk::Interp& _interp;
    WidgetKit& _kit;
    const core::PlaylistLimits _limits;
    std::string _section;
    // The link of the shown listing: bare ids are completed only for its site.
    std::string _listed_link;
    std::size_t _next_row = 0;
    // Where the next row's card starts, and each card's item.
    int _rows_bottom = 0;
    std::vector<std::string> _row_cards;
    int _list_width = 0;
    std::size_t _run_total = 0;
    // Entries of the run that have ended, as the bar shows them.
    double _run_ended = 0;
    bool _minimised = false;
    std::shared_ptr<core::jobs::JobControl> _listing;
    std::shared_ptr<core::jobs::JobControl> _run;
    // Posts from workers check it: none runs after the screen is gone.
    LifetimeToken _alive;
};

}  // namespace tarvelo::gui
