#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/child_job.h"

// What ffprobe tells the media tools about a chosen file, and how they show it.
namespace tarvelo::core::media {

// The picture size of a video stream, each number as ffprobe gave it, "?" when missing.
struct PictureSize {
    std::string width;
    std::string height;
    bool operator==(const PictureSize&) const = default;
};

struct MediaInfo {
    // Seconds; 0 when ffprobe reported none.
    double duration = 0;
    // Bytes; 0 when ffprobe reported none, nullopt when what it reported is no integer.
    std::optional<std::uint64_t> size = 0;
    // False when an entry of `streams` was no object: nothing can be said of the picture.
    bool streams_readable = true;
    // The first video stream's (a cover picture counts); none without a video stream.
    std::optional<PictureSize> picture{};

    bool operator==(const MediaInfo&) const = default;
};

struct ProbeOptions {
    std::chrono::milliseconds time_limit{10'000};
};

// ffprobe's command line for `file`. The file goes as an absolute "file:" path and only
// local protocols are allowed, so a playlist posing as a video cannot make ffprobe
// reach out to the network.
std::vector<std::string> probe_command(const std::string& ffprobe,
                                       const std::filesystem::path& file);

// Reads ffprobe's JSON. Nullopt when it is no JSON object, `format` is no object,
// `streams` is no array or the duration is no finite number of seconds (0 or more).
std::optional<MediaInfo> parse_probe_output(std::string_view json);

// Probes `file` on a worker of its own; `on_result` runs there once, with the info or
// with nullopt for any failure (no ffprobe, its time limit, an exit code other than 0,
// output that parse_probe_output refuses). Cancelling the job kills ffprobe at once.
std::shared_ptr<jobs::ChildJob> start_probe(
    const std::filesystem::path& file,
    std::function<void(const std::optional<MediaInfo>& info)> on_result, ProbeOptions options = {});

// "m:ss": whole minutes (past 59 too) and whole seconds, both cut, not rounded.
std::string minutes_seconds(double seconds);

// The info line under a chosen file: "<duration_word>: 3:07", then, with a `size_word`,
// "  |  <size_word>: 12.4 MB", then "  |  1280x720" for a video stream. Nullopt when a
// part it needs is unreadable.
std::optional<std::string> info_line(const MediaInfo& info, std::string_view duration_word,
                                     std::optional<std::string_view> size_word = std::nullopt);

// A chosen file's name as the tools show it: without its folder, whole up to 60
// characters, else its first 57 and "...".
std::string shown_file_name(const std::filesystem::path& path);

// The file's name without its folder and its last extension ("clip.final.mov" gives
// "clip.final"): the start of every output name.
std::string base_name(const std::filesystem::path& path);

// `path` as ffmpeg must read it: absolute, after "file:", so no part of the name can be
// taken for a protocol or an option.
std::string file_argument(const std::filesystem::path& path);

// Only local files and pipes, for every input: a playlist posing as a video cannot make
// ffmpeg fetch from the network.
inline constexpr const char* LOCAL_PROTOCOLS = "file,pipe";

}  // namespace tarvelo::core::media
