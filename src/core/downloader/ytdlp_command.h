#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/downloader/records.h"
#include "core/jobs/child_job.h"

namespace tarvelo::core {

// yt-dlp's format choice for the best MP4 at most `max_height` lines high, falling back
// step by step to any format.
std::string video_selector(const std::string& max_height);

// yt-dlp's network time limit and retries, the same for every download.
std::vector<std::string> ytdlp_retry_args();

// The yt-dlp argument list of one download, element 0 the yt-dlp path. `ffmpeg` is
// the ffmpeg lookup's answer: its folder is handed on when it is a path, nothing when
// it is the bare name. The link always comes last, behind "--", so a link that starts
// with "-" is never read as an option. Audio downloads keep their source file
// ("--keep-video"): yt-dlp would otherwise delete a file of the same name that was
// already in the folder, such as the user's earlier video download of that link.
// Throws std::invalid_argument for a video or MP3 format without quality.
std::vector<std::string> build_download_command(const std::string& ytdlp, const std::string& ffmpeg,
                                                const std::filesystem::path& output_dir,
                                                const FormatSpec& spec, const std::string& url);

// Set in yt-dlp's environment: Python's UTF-8 mode makes its output and the file
// names it writes UTF-8 whatever the user's locale, and its output is read as UTF-8.
inline const std::pair<std::string, std::string> YTDLP_UTF8 = {"PYTHONUTF8", "1"};

// The information probe's argument list.
std::vector<std::string> build_probe_command(const std::string& ytdlp, const std::string& url);

// A job that runs `argv` as yt-dlp, in UTF-8 mode.
inline jobs::ChildJobSpec ytdlp_job(std::vector<std::string> argv) {
    jobs::ChildJobSpec spec;
    spec.name = "yt-dlp";
    spec.argv = std::move(argv);
    spec.environment = {YTDLP_UTF8};
    return spec;
}

}  // namespace tarvelo::core
