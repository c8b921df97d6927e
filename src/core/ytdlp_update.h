#pragma once

#include <functional>
#include <string>

#include "core/tool_callbacks.h"

namespace tarvelo::core {

// Brings the tools folder's yt-dlp up to date: its own self-update first, else a
// fresh download. Blocks; never throws. True when the copy was refreshed or fetched.
bool update_ytdlp_blocking(const std::function<void(const std::string&)>& on_progress = {});

}  // namespace tarvelo::core
