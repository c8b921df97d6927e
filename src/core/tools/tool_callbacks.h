#pragma once

#include <functional>
#include <string>

#include "core/jobs/progress.h"

namespace tarvelo::core {

// Optional callbacks of the tool and update engines, called on their worker threads.
// on_error, when it comes, always comes before on_done(false). Progress is a record
// whose stage is a text key ("updating_ytdlp") or a fixed English text ("Downloading
// yt-dlp...", shown with its figures through transfer_text).
struct ToolCallbacks {
    jobs::ProgressFn on_progress;
    std::function<void(bool success)> on_done;
    std::function<void(const std::string& text)> on_error;
};

}  // namespace tarvelo::core
