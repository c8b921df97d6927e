#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/downloader/records.h"
#include "core/jobs/child_job.h"
#include "core/jobs/progress.h"
#include "core/playlist/playlist_listing.h"

// Listing a playlist and downloading its chosen entries one after another. Both block
// the calling thread (a worker of the screen's) and run every yt-dlp through the job
// runner under the caller's JobControl: a cancel ends the running child with its whole
// process group, and no later child starts.
namespace tarvelo::core {

// yt-dlp is stopped when it writes nothing for this long; a healthy listing or download
// keeps writing, however long it takes. Tests shrink them.
struct PlaylistLimits {
    std::chrono::milliseconds listing_stall{120'000};
    // Long enough for ffmpeg to convert a long video, during which yt-dlp says nothing.
    std::chrono::milliseconds entry_stall{600'000};
    std::chrono::milliseconds kill_grace{2'000};
};

// A listing's answer: the entries (possibly none), or why there are none.
struct ListingResult {
    std::vector<PlaylistVideo> videos;
    std::optional<std::string> error;
};

ListingResult list_playlist(const std::string& link, const PlaylistLimits& limits,
                            jobs::JobControl& control);

// The fixed row texts of the checklist, the same in every interface language.
inline constexpr std::string_view ROW_PENDING = "Pendiente";
inline constexpr std::string_view ROW_DOWNLOADING = "Descargando...";
inline constexpr std::string_view ROW_COMPLETED = "Completado \u2713";
inline constexpr std::string_view ROW_FAILED = "Error \u2717";
inline constexpr std::string_view ROW_CANCELLED = "Cancelado";

enum class EntryState { completed, failed, cancelled };

// How one entry ended. `reason` (failed only) is yt-dlp's error line cut to 50
// characters, the short name of what went wrong around it, or empty when nothing says.
struct EntryOutcome {
    EntryState state = EntryState::completed;
    std::string reason{};

    bool operator==(const EntryOutcome&) const = default;
};

// "Completado ✓", "Error: <reason>", "Error ✗" or "Cancelado".
std::string row_status_text(const EntryOutcome& outcome);

struct PlaylistSelection {
    std::size_t row = 0;
    PlaylistVideo video;
};

// What one run downloads; fixed when it starts.
struct PlaylistRunRequest {
    std::vector<PlaylistSelection> selected;
    FormatSpec format;
    std::filesystem::path folder;  // absolute, existing
    bool listed_from_youtube = false;
};

struct PlaylistSummary {
    std::size_t total = 0;
    std::size_t completed = 0;
    std::size_t failed = 0;
    std::size_t cancelled = 0;

    // "success" when every entry arrived, "error" when none did and nothing was
    // cancelled, else "warning".
    std::string_view level() const;
    bool operator==(const PlaylistSummary&) const = default;
};

// Run on the worker, in this order for each entry: on_entry, any number of on_progress,
// on_outcome; then on_done once. Entries that a stop leaves out get on_outcome only.
struct PlaylistRunEvents {
    std::function<void(std::size_t position, std::size_t row)> on_entry;
    std::function<void(std::size_t position, const jobs::Progress& progress)> on_progress;
    std::function<void(std::size_t row, const EntryOutcome& outcome)> on_outcome;
    std::function<void(const PlaylistSummary& summary)> on_done;
};

// Downloads the selection in order, one yt-dlp at a time, in request.folder. No failure
// of an entry stops the run; a cancel of `control` stops it at once, and the running
// entry and every later one end as cancelled. What a failed or cancelled entry was
// writing is removed. Never throws but what an event callback throws.
PlaylistSummary run_playlist(const PlaylistRunRequest& request, const PlaylistRunEvents& events,
                             const PlaylistLimits& limits, jobs::JobControl& control);

}  // namespace tarvelo::core
