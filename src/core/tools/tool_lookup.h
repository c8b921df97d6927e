#pragma once

#include <string>
#include <vector>

#include "core/downloader/limits.h"

namespace tarvelo::core {

// Which yt-dlp to start: the tools folder's copy, else the first on PATH (absolute
// entries only), else ~/.local/bin, /usr/local/bin or the program's own folder, else
// the bare name "yt-dlp". Searches anew on every call, so a copy fetched meanwhile is
// found. Throws std::filesystem::filesystem_error only when the tools folder cannot
// be made.
std::string get_ytdlp_path();

// The same for ffmpeg; the bare name is "ffmpeg".
std::string get_ffmpeg_path();

// The same for ffprobe, which the ffmpeg install puts beside ffmpeg; the bare name is
// "ffprobe".
std::string get_ffprobe_path();

// Runs "yt-dlp --version" and then "ffmpeg -version" (each within
// limits.version_check) and returns what went wrong, yt-dlp's issue first: empty when
// both answered with exit code 0. Blocks the caller; throws only as the lookups do.
std::vector<std::string> check_dependencies(const DownloadTaskLimits& limits = {});

}  // namespace tarvelo::core
