#pragma once

#include <functional>
#include <string>

#include "core/tools/deps.h"
#include "core/tools/tool_callbacks.h"

namespace tarvelo::core {

// Brings the tools folder's yt-dlp up to date: its own self-update first, else a
// fresh download. Blocks; never throws. True when the copy was refreshed or fetched.
bool update_ytdlp_blocking(const ProgressFn& on_progress = {});

// update_ytdlp_blocking with the engine's settings given. It waits while another
// install or refresh of yt-dlp runs.
bool refresh_ytdlp(const ToolsConfig& config, const ProgressFn& on_progress = {});

// The menu's refresh on a detached worker: "updating_ytdlp", then either
// "ytdlp_updated" and on_done(true), or on_error("Failed to update yt-dlp") and
// on_done(false). The texts are keys for the screens to translate.
void update_ytdlp(const ToolCallbacks& callbacks = {}, const ToolsConfig& config = {});

// The silent refresh at start-up on a detached worker: only the download's progress
// texts, then on_done with the outcome; on_error is never called.
void auto_update_ytdlp(const ToolCallbacks& callbacks = {}, const ToolsConfig& config = {});

}  // namespace tarvelo::core
