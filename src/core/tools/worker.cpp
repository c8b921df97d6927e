/*
 * Runs tool work on detached threads and passes its outcome to callbacks that may be unset. What
 * escapes a thread's body or an error callback is logged; what a progress or done callback throws
 * travels up through the body and, if nothing there catches it, ends in the same log.
 */
#include "core/tools/worker.h"

#include <cstdio>
#include <exception>
#include <thread>

#include "support/exception_text.h"
#include "support/log.h"

namespace tarvelo::core {
namespace {

// Reads the exception in flight, so it must be called from inside a catch block.
void report_escaped(const char* where) noexcept {
    try {
        const auto text = support::describe_exception(std::current_exception());
        support::Logger("tools").error(std::string(where) + ": " + text.type_name + ": " +
                                       text.message);
    } catch (...) {
        // Nothing is left to tell it with.
    }
}

}  // namespace

void start_worker(std::function<void()> body) {
    // The body is moved into the thread, which may outlive the caller; whatever it uses must be
    // owned by its captures.
    std::thread([body = std::move(body)]() noexcept {
        try {
            body();
        } catch (...) {
            report_escaped("a tool worker's callback failed");
        }
    }).detach();
}

void send_error(const ToolCallbacks& callbacks, const std::string& text) noexcept {
    if (!callbacks.on_error) {
        return;
    }
    try {
        callbacks.on_error(text);
    } catch (...) {
        report_escaped("a tool error callback failed");
    }
}

void send_progress(const ToolCallbacks& callbacks, const std::string& stage) {
    if (callbacks.on_progress) {
        callbacks.on_progress(jobs::Progress{.stage = stage});
    }
}

void send_done(const ToolCallbacks& callbacks, bool success) {
    if (callbacks.on_done) {
        callbacks.on_done(success);
    }
}

}  // namespace tarvelo::core
