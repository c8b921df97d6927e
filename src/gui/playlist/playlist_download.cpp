/*
 * Downloads the ticked rows on a detached worker and shows its course on the Tk thread.
 * _pl_download_selected() collects the request, swaps the buttons and hands core::run_playlist()
 * callbacks that turn each event into a post. The posts are tied to _run, so those of a run that
 * is no longer the current one are dropped. The bar counts in entries, with the running entry's
 * percentage as the fraction. _pl_download_done() undoes the swap and clears the state; a stop
 * only asks for the end and leaves that tidying to it.
 */
#include <thread>

#include "core/playlist/playlist_command.h"
#include "core/playlist/playlist_run.h"
#include "gui/kit/colors.h"
#include "gui/playlist/playlist_screen.h"

namespace tarvelo::gui {
namespace {

using namespace std::chrono_literals;

// Progress reports faster than this are not drawn.
constexpr auto PROGRESS_INTERVAL = 50ms;

std::string_view outcome_color(core::EntryState state) {
    switch (state) {
        case core::EntryState::completed:
            return COLORS.success;
        case core::EntryState::cancelled:
            return COLORS.warning;
        case core::EntryState::failed:
            // A failed entry leaves the switch and takes the error colour below, as would a value
            // outside the enumerators.
            break;
    }
    return COLORS.error;
}

}  // namespace

void PlaylistScreen::_pl_download_selected() {
    if (_pl_downloading || _pl_fetching || _pl_building_rows() || _pl_videos.empty()) {
        return;
    }
    core::PlaylistRunRequest request;
    for (std::size_t i = 0; i < _pl_videos.size() && i < _pl_checkboxes.size(); ++i) {
        if (_pl_checkboxes[i].first->get() == "1") {
            // The row index travels with the video because a run counts its own positions: with
            // rows 2 and 5 ticked, positions 0 and 1 belong to rows 2 and 5.
            request.selected.push_back({i, _pl_videos[i]});
        }
    }
    if (request.selected.empty()) {
        _pl_status_var->set(_host.t("pl_no_videos"));
        return;
    }
    request.format =
        core::playlist_format(_interp.call_int({_pl_format_combo->field(), "current"}));
    request.folder = std::filesystem::absolute(_pl_out_dir->get());
    // Judged by the link the shown rows came from, not by the address field, which may have been
    // edited since.
    request.listed_from_youtube = core::is_youtube_link(_listed_link);
    std::error_code error;
    // A folder that already exists is no error. This comes before any change to the buttons or the
    // run state, so a failure can return with nothing to undo.
    std::filesystem::create_directories(request.folder, error);
    if (error) {
        _pl_status_var->set(_host.t("error") + ": " + error.message());
        return;
    }

    _pl_downloading = true;
    _pl_stop_requested = false;
    _run_total = request.selected.size();
    _run_ended = 0;
    _interp.call({"pack", "forget", _pl_download_btn->path()});
    _interp.call({"pack", _pl_stop_btn->path(), "-side", "right", "-padx", tk::Word{0, 8}});
    _interp.call({_pl_fetch_btn->path(), "configure", "-state", "disabled"});
    _interp.call({"pack", _pl_progress, "-fill", "x", "-pady", tk::Word{4, 0}});
    _interp.call(
        {_pl_progress, "configure", "-maximum", static_cast<long long>(_run_total), "-value", 0});

    // Shared by the screen, which cancels through it, and the worker, which may outlive the
    // screen. Its address also serves as the identity of the run in the reporter's check.
    auto control = std::make_shared<core::jobs::JobControl>();
    _run = control;
    const JobReporter reporter(_interp, _alive.watch(),
                               [this, control] { return _run == control; });
    using PositionedProgress = std::pair<std::size_t, core::jobs::Progress>;
    const LatestReportGate<PositionedProgress> gate(
        _interp, reporter, PROGRESS_INTERVAL, [this](const PositionedProgress& report) {
            show_run_progress(report.first, report.second);
        });

    core::PlaylistRunEvents events;
    const std::size_t total = _run_total;
    events.on_entry = [this, reporter, total](std::size_t position, std::size_t row) {
        reporter.post([this, position, row, total] {
            _pl_status_var->set(
                _host.t("pl_downloading_n", {{"current", static_cast<long long>(position + 1)},
                                             {"total", static_cast<long long>(total)}}));
            // An entry counts as half done when it starts, so the bar moves even if no percentage
            // ever comes: position 2 shows 2.5.
            set_progress_value(static_cast<double>(position) + 0.5);
            _pl_update_row_status(row, std::string(core::ROW_DOWNLOADING),
                                  std::string(COLORS.accent));
        });
    };
    // Only progress goes through the gate. Entry starts and outcomes are posted one by one, since
    // a skipped one would leave its row with an outdated status.
    events.on_progress = [gate](std::size_t position, const core::jobs::Progress& progress) {
        gate.offer({position, progress});
    };
    std::size_t ended = 0;
    // The counter lives inside this mutable closure and rises with each outcome, whatever its
    // state. The post carries the resulting value, so the Tk thread never reads the counter
    // itself.
    events.on_outcome = [this, reporter, ended](std::size_t row,
                                                const core::EntryOutcome& outcome) mutable {
        const double value = static_cast<double>(++ended);
        reporter.post([this, row, outcome, value] {
            _pl_update_row_status(row, core::row_status_text(outcome),
                                  std::string(outcome_color(outcome.state)));
            _run_ended = value;
            set_progress_value(value);
        });
    };
    events.on_done = [this, reporter](const core::PlaylistSummary& summary) {
        reporter.post([this, summary] { _pl_download_done(summary); });
    };
    // The detached thread owns the request, the callbacks and the limits, and shares the control.
    // The callbacks hold the screen's pointer but use it only inside posts, which the screen's
    // lifetime watch guards.
    std::thread([request = std::move(request), events = std::move(events), limits = _limits,
                 control] {
        core::run_playlist(request, events, limits, *control);
    }).detach();
}

void PlaylistScreen::show_run_progress(std::size_t position, const core::jobs::Progress& progress) {
    // A late report of an entry that has ended would move the bar back.
    if (progress.percent && static_cast<double>(position) >= _run_ended) {
        set_progress_value(static_cast<double>(position) + *progress.percent / 100.0);
    }
}

void PlaylistScreen::set_progress_value(double value) {
    _interp.call({_pl_progress, "configure", "-value", value});
}

void PlaylistScreen::_pl_stop_download() {
    if (!_pl_downloading) {
        return;
    }
    // The buttons and _pl_downloading stay as they are until the worker's summary arrives, so no
    // second run can start while this one is winding down.
    _pl_stop_requested = true;
    _pl_status_var->set(_host.t("cancel") + "...");
    if (_run) {
        _run->cancel();
    }
}

void PlaylistScreen::_pl_download_done(const core::PlaylistSummary& summary) {
    _pl_downloading = false;
    _pl_stop_requested = false;
    // With _run empty, a report of this run that is still on its way no longer matches its control
    // and is dropped.
    _run.reset();
    _interp.call({"pack", "forget", _pl_stop_btn->path()});
    _interp.call({"pack", _pl_download_btn->path(), "-side", "right"});
    _interp.call({_pl_fetch_btn->path(), "configure", "-state", "normal"});
    _interp.call({"pack", "forget", _pl_progress});
    const std::string counts =
        " (" + std::to_string(summary.completed) + "/" + std::to_string(summary.total) + ")";
    _pl_status_var->set(_host.t("pl_done") + counts);
    _host.show_status(_host.t("pl_done") + counts, std::string(summary.level()));
    if (summary.completed > 0) {
        open_folder(_pl_out_dir->get());
    }
}

void PlaylistScreen::open_folder(const std::string& folder) {
    try {
        _kit._open_path(folder);
    } catch (const std::exception&) {
        // The files are there all the same; the summary has said so.
    }
}

void PlaylistScreen::_pl_update_row_status(std::size_t row_idx, const std::string& text,
                                           const std::string& color) {
    if (!_minimised) {
        _pl_apply_row_status(row_idx, text, color);
        return;
    }
    _interp.after_idle([this, alive = _alive.watch(), row_idx, text, color] {
        // The screen may be gone by the time the loop is idle, so its life is checked again before
        // a member is touched.
        if (alive.alive()) {
            _pl_apply_row_status(row_idx, text, color);
        }
    });
}

void PlaylistScreen::_pl_apply_row_status(std::size_t row_idx, const std::string& text,
                                          const std::string& color) {
    const auto found = _pl_row_status.find(row_idx);
    // Tk answers an empty type for an item that no longer exists, so a status for a row that is
    // not drawn or has been deleted ends here without an error.
    if (found == _pl_row_status.end() ||
        _interp.call({_pl_canvas, "type", found->second}).empty()) {
        return;
    }
    _interp.call({_pl_canvas, "itemconfigure", found->second, "-text", text, "-fill", color});
}

}  // namespace tarvelo::gui
