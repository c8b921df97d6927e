#pragma once

#include <functional>
#include <string>

namespace tarvelo::core {

// Optional callbacks of the tool and update engines, called on their worker threads.
// on_error, when it comes, always comes before on_done(false).
struct ToolCallbacks {
    std::function<void(const std::string& text)> on_progress;
    std::function<void(bool success)> on_done;
    std::function<void(const std::string& text)> on_error;
};

}  // namespace tarvelo::core
