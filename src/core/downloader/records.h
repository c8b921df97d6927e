#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo::core {

// The format choice of one download. `type` "video" or "audio" selects the format
// arguments (any other non-empty type adds none); `ext` is the audio format and the
// extension of the file looked for when yt-dlp names none; `quality` is the maximum
// height for video and the bit rate in kbit/s for MP3; `label` is display text.
struct FormatSpec {
    std::string type;
    std::string ext;
    std::string quality;
    std::optional<std::string> label;

    bool operator==(const FormatSpec&) const = default;
};

// What the probe learnt about a link. A value of the wrong kind in yt-dlp's answer
// (null, or a number where text belongs) counts as missing.
struct VideoInfo {
    std::string title = "Unknown";
    double duration = 0;
    std::string thumbnail;
    std::string uploader;
    std::int64_t view_count = 0;
    std::string description;  // at most 200 characters

    bool operator==(const VideoInfo&) const = default;
};

// Handed to the completion callback. `file` always names an existing file: a run
// that leaves none is reported as an error instead.
struct DownloadResult {
    std::filesystem::path file;
    std::uintmax_t size = 0;
    std::string size_human;
    std::string format;
    std::string title;
    std::string thumbnail;
    std::string url;
    std::optional<std::string> platform;  // the key of the link's site, if any
    // yt-dlp named no file and `file` is the newest one of the format's type in the
    // folder: it may be the user's own, so nothing offers to delete it.
    bool guessed = false;

    bool operator==(const DownloadResult&) const = default;
};

// Why a yt-dlp run stopped before its end.
enum class RunFailureKind { not_found, access_denied, system_error, other };

struct RunFailure {
    RunFailureKind kind = RunFailureKind::other;
    std::string kind_name;  // shown in the diagnostic log and the catch-all message
    std::string message;
};

// One yt-dlp download run.
struct RunResult {
    std::optional<int> returncode;                     // a signal shows as its negated number
    std::vector<std::string> output_lines;             // the last 60 non-empty lines, stripped
    std::optional<std::filesystem::path> output_file;  // the final file yt-dlp named
    // Files this run downloaded afresh ("[download] Destination:"), in order; the
    // final file may be among them.
    std::vector<std::filesystem::path> downloaded_files;
    std::optional<RunFailure> exception;
    bool cancelled = false;
};

}  // namespace tarvelo::core
