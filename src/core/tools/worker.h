#pragma once

#include <functional>
#include <string>

#include "core/tools/tool_callbacks.h"

namespace tarvelo::core {

// Runs `body` on a detached thread, which the process does not wait for. Whatever
// escapes the body (a callback that threw) is written to stderr: no exception may
// end the process from there.
void start_worker(std::function<void()> body);

// Calls the callback when there is one. A callback that throws is reported to
// stderr, so the on_done that must follow still comes.
void send_error(const ToolCallbacks& callbacks, const std::string& text) noexcept;

// Call the callback when there is one; what it throws goes on to the caller.
void send_progress(const ToolCallbacks& callbacks, const std::string& stage);
void send_done(const ToolCallbacks& callbacks, bool success);

}  // namespace tarvelo::core
