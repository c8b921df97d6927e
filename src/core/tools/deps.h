#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "build_config.h"
#include "core/fetch/download_file.h"
#include "core/tools/tool_callbacks.h"

namespace tarvelo::core {

// Where the managed tools and their published SHA-256 sums come from. Each sum is
// looked up under the last path segment of the tool's address.
struct ToolSources {
    std::string ytdlp_url = build_config::YTDLP_URL;
    std::string ytdlp_sums_url = build_config::YTDLP_SUMS_URL;
    // A tar.xz holding ffmpeg and ffprobe at any depth.
    std::string ffmpeg_url = build_config::FFMPEG_URL;
    std::string ffmpeg_sums_url = build_config::FFMPEG_SUMS_URL;
};

// Everything the tool engine reads; the defaults are the program's, tests change them.
struct ToolsConfig {
    ToolSources sources;
    DownloadOptions download;
    // How long `yt-dlp -U` may run before it is ended.
    std::chrono::milliseconds self_update_limit{std::chrono::seconds(60)};
    // The largest archive member we accept as ffmpeg or ffprobe.
    std::uint64_t member_size_cap = std::uint64_t{1} << 30;
};

// An ffmpeg in the tools folder, on PATH, in ~/.local/bin or in /usr/local/bin. Only
// its existence counts. Throws as get_tools_dir when the tools folder cannot be made.
bool is_ffmpeg_available();

// The tools folder holds yt-dlp: the one copy the program keeps current.
bool is_ytdlp_managed_copy_present();

// Each starts a detached worker that fetches the tool into the tools folder and
// installs it (mode 0755) only when its SHA-256 matches the published sum, then calls
// on_error (when it failed) and on_done exactly once. The callbacks run on that
// worker; they must not wait for another install or refresh of the same tool, which
// waits for this one. A second install or refresh of a tool waits for the first.
void download_ytdlp(const ToolCallbacks& callbacks = {}, const ToolsConfig& config = {});
void download_ffmpeg(const ToolCallbacks& callbacks = {}, const ToolsConfig& config = {});

// Fetches whichever of ffmpeg and the managed yt-dlp is missing, side by side, and
// calls on_done once, after the last of them, true only when all succeeded. With
// nothing missing it calls on_done(true) at once on the calling thread. The presence
// checks run on the calling thread and throw as they do.
void install_all_missing(const ToolCallbacks& callbacks = {}, const ToolsConfig& config = {});

}  // namespace tarvelo::core
