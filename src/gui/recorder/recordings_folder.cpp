/*
 * Lists the recordings in a folder and words them as rows for a recent list. list_recordings walks
 * the folder once, keeps entries by name first and by file status second, then sorts and cuts to
 * the limit. The name test comes first because it needs no further call to the file system. File
 * system errors go into error codes, so a missing folder or a vanished file shortens the list
 * instead of throwing.
 */
#include "gui/recorder/recordings_folder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>

#include "core/downloader/platform_detect.h"

namespace tarvelo::gui {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> MEDIA_EXTENSIONS = {".mp4", ".mp3", ".wav", ".m4a"};
// What a frame-written webcam recording keeps beside its final file until it is joined.
constexpr std::array<std::string_view, 2> TEMPORARY_ENDINGS = {".videotmp.mp4", ".audiotmp.m4a"};

// Both tests compare the end of the name exactly, so "a.MP4" is refused. With prefix "webcam_",
// "webcam_1.videotmp.mp4" passes the first test through ".mp4" and is refused by the second.
bool is_recording_name(const std::string& name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return false;
    }
    const auto ends = [&name](std::string_view end) { return name.ends_with(end); };
    return std::any_of(MEDIA_EXTENSIONS.begin(), MEDIA_EXTENSIONS.end(), ends) &&
           std::none_of(TEMPORARY_ENDINGS.begin(), TEMPORARY_ENDINGS.end(), ends);
}

// The file clock may count from another epoch than the system clock, so the time goes through
// to_sys before it becomes a time_t.
std::time_t to_time_t(fs::file_time_type time) {
    return std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(time)));
}

}  // namespace

std::vector<RecordingFile> list_recordings(const fs::path& folder, std::string_view prefix,
                                           std::size_t limit) {
    struct Found {
        RecordingFile file;
        // The full file time is kept for sorting, because a time_t would make files of the same
        // second look equal.
        fs::file_time_type time;
    };
    std::vector<Found> found;
    std::error_code error;
    // If the folder can't be opened, error is set and the loop never runs. If a later increment
    // fails, the loop ends and the entries found so far are kept.
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        if (!is_recording_name(entry.path().filename().string(), prefix)) {
            continue;
        }
        // Asked of the file itself: a link to a folder or a device is no recording.
        std::error_code stat_error;
        const fs::file_status status = fs::status(entry.path(), stat_error);
        if (stat_error || !fs::is_regular_file(status)) {
            continue;
        }
        const auto time = fs::last_write_time(entry.path(), stat_error);
        // The size is asked only after the time was read, so an error from the first call is not
        // overwritten and one check covers both.
        const auto size = stat_error ? 0 : fs::file_size(entry.path(), stat_error);
        if (stat_error) {
            continue;  // gone between the listing and now
        }
        found.push_back({{entry.path(), size, to_time_t(time)}, time});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.time > b.time; });
    std::vector<RecordingFile> files;
    for (std::size_t i = 0; i < found.size() && i < limit; ++i) {
        files.push_back(std::move(found[i].file));
    }
    return files;
}

std::string recording_row_text(const RecordingFile& file) {
    std::tm local{};
    localtime_r(&file.modified, &local);
    char date[32] = {};
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
    return "  " + std::string(date) + "  |  " + core::format_size(static_cast<double>(file.size)) +
           "  |  " + file.path.filename().string();
}

}  // namespace tarvelo::gui
