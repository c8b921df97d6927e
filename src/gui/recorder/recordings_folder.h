#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::gui {

// How many recordings a recent list shows at most.
inline constexpr std::size_t RECENT_LIMIT = 30;

// One recording of the recordings folder as a recent list shows it.
struct RecordingFile {
    std::filesystem::path path;
    std::uintmax_t size = 0;
    std::time_t modified = 0;
};

// The recordings in `folder` whose names begin with `prefix` (case counts): regular
// files with an extension the recorders write (mp4, mp3, wav, m4a), without the
// webcam's temporaries. Newest first by modification time, equal times in the
// folder's order; at most `limit`. A file that vanishes meanwhile is left out; a folder
// that cannot be read gives none.
std::vector<RecordingFile> list_recordings(const std::filesystem::path& folder,
                                           std::string_view prefix,
                                           std::size_t limit = RECENT_LIMIT);

// A list row: two spaces, the local time as "%Y-%m-%d %H:%M", "  |  ", the size,
// "  |  " and the file name.
std::string recording_row_text(const RecordingFile& file);

}  // namespace tarvelo::gui
