#pragma once

#include <mutex>

#include "core/tools/deps.h"

namespace tarvelo::core {

// Held for the whole of an install or refresh of that tool, so two never meet on the
// same files.
std::mutex& ytdlp_lock();
std::mutex& ffmpeg_lock();

// Fetch the tool's published sum, then the tool, check it, and rename it into the
// tools folder with mode 0755; yt-dlp's stamp is written after. Throw with a
// sentence on any failure, leaving the old copy and no temporary file behind. The
// caller holds the tool's lock.
void install_ytdlp(const ToolsConfig& config, const ProgressFn& on_progress);
// Sends "Extracting ffmpeg..." between the download and the extraction.
void install_ffmpeg(const ToolsConfig& config, const ProgressFn& on_progress);

}  // namespace tarvelo::core
