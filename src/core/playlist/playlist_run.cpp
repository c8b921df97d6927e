/*
 * Runs yt-dlp as child jobs, once to list a playlist and then once per chosen entry. For an entry,
 * the link and command are built first; while the child runs, each non-blank line goes to a short
 * tail of recent output, to EntryFiles and to the progress parser. When it ends, the job outcome
 * decides which files are removed and where the failure text comes from. One JobControl is shared
 * by the whole run and asked again before each entry, which is how a cancel reaches the entries
 * not yet started.
 */
#include "core/playlist/playlist_run.h"

#include "core/downloader/failure_messages.h"
#include "core/downloader/ytdlp_command.h"
#include "core/downloader/ytdlp_output.h"
#include "core/playlist/entry_files.h"
#include "core/playlist/playlist_command.h"
#include "core/tools/tool_lookup.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tarvelo::core {
namespace {

constexpr std::size_t KEPT_LINES = 30;
constexpr std::size_t REASON_CHARACTERS = 50;
// Row text of an entry whose listed address cannot be downloaded as it stands.
constexpr std::string_view INVALID_LINK = "enlace no v\u00e1lido";

// Holds the newest 30 lines, so a long download cannot grow memory: the 31st pushes out the first.
// The text is copied into a string because the view does not own it.
void keep_last(std::vector<std::string>& lines, std::string_view line) {
    if (lines.size() == KEPT_LINES) {
        lines.erase(lines.begin());
    }
    lines.emplace_back(line);
}

// The short name shown after "Error: " when the child never got to say why.
std::string kind_name(jobs::JobFailure failure) {
    // exit_code and signal do not get here from download(), which answers those with the child's
    // own words. Any value without a case of its own reads as SpawnError.
    switch (failure) {
        case jobs::JobFailure::not_found:
            return "ProgramNotFound";
        case jobs::JobFailure::not_permitted:
            return "PermissionDenied";
        case jobs::JobFailure::stalled:
            return "Stalled";
        case jobs::JobFailure::timed_out:
            return "TimedOut";
        case jobs::JobFailure::handler_error:
            return "OutputError";
        default:
            return "SpawnError";
    }
}

// The last error line of standard error, else of standard output.
std::string failure_reason(const std::vector<std::string>& err,
                           const std::vector<std::string>& out) {
    auto reason = extract_error_reason(err);
    // An empty reason counts as none, so standard output gets its turn. If that has nothing
    // either, the result is "" and row_status_text shows the plain ROW_FAILED.
    if (!reason || reason->empty()) {
        reason = extract_error_reason(out);
    }
    return reason ? std::string(support::first_characters(*reason, REASON_CHARACTERS)) : "";
}

// The tool lookups create the tools folder; when that fails the system's copies are
// the only ones left to try.
std::string tool_path(std::string (*lookup)(), const char* bare_name) {
    try {
        return lookup();
    } catch (const std::exception&) {
        // The bare name leaves the search to the system. For ffmpeg it also makes
        // build_entry_command omit its folder option, since the name has no folder part.
        return bare_name;
    }
}

// One run over the selection. It stores references, so the request, events, limits and control
// must outlive run(); run_playlist meets this by creating the object and running it in one
// expression.
class PlaylistDownload {
  public:
    PlaylistDownload(const PlaylistRunRequest& request, const PlaylistRunEvents& events,
                     const PlaylistLimits& limits, jobs::JobControl& control)
        : _request(request), _events(events), _limits(limits), _control(control) {}

    PlaylistSummary run() {
        PlaylistSummary summary{.total = _request.selected.size()};
        const std::string ytdlp = tool_path(get_ytdlp_path, "yt-dlp");
        const std::string ffmpeg = tool_path(get_ffmpeg_path, "ffmpeg");
        // A cancel does not break the loop. The remaining entries keep the preset cancelled
        // outcome and are still counted and reported, so no row is left without a final state.
        for (std::size_t p = 0; p < _request.selected.size(); ++p) {
            const PlaylistSelection& entry = _request.selected[p];
            EntryOutcome outcome{EntryState::cancelled};
            if (!_control.cancelled()) {
                if (_events.on_entry) {
                    _events.on_entry(p, entry.row);
                }
                outcome = download(p, entry.video, ytdlp, ffmpeg);
            }
            // Each comparison adds 0 or 1 and exactly one of them is true, so the three counts add
            // up to `total` at the end.
            summary.completed += outcome.state == EntryState::completed;
            summary.failed += outcome.state == EntryState::failed;
            summary.cancelled += outcome.state == EntryState::cancelled;
            if (_events.on_outcome) {
                _events.on_outcome(entry.row, outcome);
            }
        }
        if (_events.on_done) {
            _events.on_done(summary);
        }
        return summary;
    }

  private:
    EntryOutcome download(std::size_t position, const PlaylistVideo& video,
                          const std::string& ytdlp, const std::string& ffmpeg) {
        const auto link = entry_link(video, _request.listed_from_youtube);
        // Without a usable link no child is started and there is nothing to clean up; the entry
        // fails and the run goes on.
        if (!link) {
            return {EntryState::failed, std::string(INVALID_LINK)};
        }
        jobs::ChildJobSpec spec =
            ytdlp_job(build_entry_command(ytdlp, ffmpeg, _request.format, *link));
        spec.working_dir = _request.folder;
        spec.stall_limit = _limits.entry_stall;
        spec.kill_grace = _limits.kill_grace;
        EntryFiles files(_request.folder);
        std::vector<std::string> err_lines;
        std::vector<std::string> out_lines;
        // Captures locals by reference, which holds because run_child_job returns before they go
        // out of scope. Blank lines are dropped first so that they do not push error lines out of
        // the tails.
        spec.on_line = [&](const jobs::JobLine& raw) {
            const std::string_view line = support::stripped(raw.text);
            if (line.empty()) {
                return;
            }
            // The two streams are kept apart because failure_reason prefers standard error.
            keep_last(raw.from == support::Stream::err ? err_lines : out_lines, line);
            files.take_line(line);
            if (const auto progress = parse_progress(line); progress && _events.on_progress) {
                _events.on_progress(position, *progress);
            }
        };
        const jobs::JobOutcome outcome = jobs::run_child_job(spec, _control);
        // Cleanup comes before the choice of reason, so a cancelled entry and a failed one both
        // lose their partial files, whatever text is shown.
        if (outcome.done()) {
            files.remove_intermediates();
            return {EntryState::completed};
        }
        files.remove_partials();
        if (outcome.cancelled()) {
            return {EntryState::cancelled};
        }
        // In these two cases the child ran and ended badly, so its output can say why. Otherwise
        // the runner's verdict is the better answer: a stall shows as "Error: Stalled".
        if (outcome.failure == jobs::JobFailure::exit_code ||
            outcome.failure == jobs::JobFailure::signal) {
            return {EntryState::failed, failure_reason(err_lines, out_lines)};
        }
        return {EntryState::failed, kind_name(outcome.failure)};
    }

    const PlaylistRunRequest& _request;
    const PlaylistRunEvents& _events;
    const PlaylistLimits& _limits;
    jobs::JobControl& _control;
};

}  // namespace

ListingResult list_playlist(const std::string& link, const PlaylistLimits& limits,
                            jobs::JobControl& control) {
    jobs::ChildJobSpec spec =
        ytdlp_job(build_listing_command(tool_path(get_ytdlp_path, "yt-dlp"), link));
    spec.stall_limit = limits.listing_stall;
    spec.kill_grace = limits.kill_grace;
    std::string output;
    spec.on_line = [&output](const jobs::JobLine& line) {
        // Standard error is left out so that messages cannot mix with the JSON. The newline is put
        // back because the parser splits on it and counts lines for the index.
        if (line.from == support::Stream::out) {
            output.append(line.text);
            output += '\n';
        }
    };
    const jobs::JobOutcome outcome = jobs::run_child_job(spec, control);
    if (!outcome.done()) {
        // A listing that did not finish gives no entries, even if whole lines had already arrived.
        return {{}, outcome.cancelled() ? "The listing was cancelled." : outcome.message};
    }
    try {
        return {parse_playlist_listing(output), std::nullopt};
    } catch (const ListingError& error) {
        return {{}, error.what()};
    }
}

std::string row_status_text(const EntryOutcome& outcome) {
    switch (outcome.state) {
        case EntryState::completed:
            return std::string(ROW_COMPLETED);
        case EntryState::cancelled:
            return std::string(ROW_CANCELLED);
        case EntryState::failed:
            break;
    }
    return outcome.reason.empty() ? std::string(ROW_FAILED) : "Error: " + outcome.reason;
}

std::string_view PlaylistSummary::level() const {
    // The `total > 0` test keeps an empty run from counting as a success; it ends as "error". With
    // three entries, 3 completed is "success", 2 completed and 1 failed is "warning", 3 failed is
    // "error", and 2 failed and 1 cancelled is "warning".
    if (total > 0 && completed == total) {
        return "success";
    }
    return completed == 0 && cancelled == 0 ? "error" : "warning";
}

PlaylistSummary run_playlist(const PlaylistRunRequest& request, const PlaylistRunEvents& events,
                             const PlaylistLimits& limits, jobs::JobControl& control) {
    return PlaylistDownload(request, events, limits, control).run();
}

}  // namespace tarvelo::core
