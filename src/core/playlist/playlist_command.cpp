/*
 * Turns one listed entry and one chosen format into the argument list of a yt-dlp process, without
 * starting it. The caller first asks entry_link for an address and drops the entry on nullopt,
 * then gives that link to build_entry_command with a FormatSpec. The one piece of lasting state is
 * the format table, built on first use and never changed, so references into it stay valid while
 * the program runs.
 */
#include "core/playlist/playlist_command.h"

#include <algorithm>
#include <filesystem>

#include "core/downloader/platform_detect.h"
#include "core/downloader/ytdlp_command.h"
#include "support/text.h"

namespace tarvelo::core {
namespace {

bool is_bare_id(std::string_view text) {
    return text.size() == 11 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '_' || c == '-';
           });
}

bool is_web_address(std::string_view text) {
    const std::string lowered = support::lower_case(std::string(text.substr(0, 8)));
    return lowered.starts_with("http://") || lowered.starts_with("https://");
}

}  // namespace

const std::vector<PlaylistFormat>& PLAYLIST_FORMATS() {
    static const std::vector<PlaylistFormat> formats = {
        {"MP4 - 1080p", {"video", "mp4", "1080", std::nullopt}},
        {"MP4 - 720p", {"video", "mp4", "720", std::nullopt}},
        {"MP4 - 480p", {"video", "mp4", "480", std::nullopt}},
        {"MP4 - 360p", {"video", "mp4", "360", std::nullopt}},
        {"MP3 - 320kbps", {"audio", "mp3", "320", std::nullopt}},
        {"MP3 - 192kbps", {"audio", "mp3", "192", std::nullopt}},
        {"MP3 - 128kbps", {"audio", "mp3", "128", std::nullopt}},
    };
    return formats;
}

const FormatSpec& playlist_format(long long index) {
    const auto& formats = PLAYLIST_FORMATS();
    // Valid indexes run from 0 to 6: 7 and -1 both end up at entry 0, so the lookup below never
    // leaves the table.
    const bool valid = index >= 0 && static_cast<std::size_t>(index) < formats.size();
    return formats[valid ? static_cast<std::size_t>(index) : 0].spec;
}

bool is_youtube_link(std::string_view link) {
    const auto platform = detect_platform(link);
    return platform && platform->key == "youtube";
}

std::optional<std::string> entry_link(const PlaylistVideo& video, bool listed_from_youtube) {
    if (is_web_address(video.url)) {
        return video.url;
    }
    if (listed_from_youtube && is_bare_id(video.url)) {
        return std::string(YOUTUBE_WATCH_PAGE) + video.url;
    }
    return std::nullopt;
}

std::vector<std::string> build_entry_command(const std::string& ytdlp, const std::string& ffmpeg,
                                             const FormatSpec& format, const std::string& link) {
    std::vector<std::string> cmd = {ytdlp,           "--ignore-config",    "--no-warnings",
                                    "--no-playlist", "--newline",          "--trim-filenames",
                                    "100",           "--windows-filenames"};
    const auto retries = ytdlp_retry_args();
    cmd.insert(cmd.end(), retries.begin(), retries.end());
    cmd.insert(cmd.end(), {"--concurrent-fragments", "4", "-o", "%(title).100s.%(ext)s"});
    // A bare "ffmpeg" has an empty parent path, so the option is left out and yt-dlp searches for
    // itself; "/opt/tools/ffmpeg" hands on "/opt/tools".
    if (const auto folder = std::filesystem::path(ffmpeg).parent_path(); !folder.empty()) {
        cmd.insert(cmd.end(), {"--ffmpeg-location", folder.string()});
    }
    if (format.type == "video") {
        // The merge option acts when separate video and audio streams are joined; the remux option
        // brings a file that arrived whole into the same container.
        cmd.insert(cmd.end(), {"-f", video_selector(format.quality), "--merge-output-format",
                               format.ext, "--remux-video", format.ext});
    } else {
        cmd.insert(cmd.end(), {"-x", "--audio-format", format.ext, "--audio-quality",
                               format.quality + "k", "--keep-video"});
    }
    if (is_youtube_link(link)) {
        cmd.insert(cmd.end(), {"--extractor-args", "youtube:player_client=default,android,ios"});
    }
    cmd.insert(cmd.end(), {"--sleep-requests", "0.5", "--", link});
    return cmd;
}

}  // namespace tarvelo::core
