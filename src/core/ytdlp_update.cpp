/*
 * Refreshes yt-dlp in the tools folder by running its own update and, if that does not clearly
 * succeed, installing it anew. update_ytdlp_blocking works on the caller's thread; update_ytdlp
 * and auto_update_ytdlp hand the job to a worker and report through callbacks. All three rely on
 * refresh_ytdlp, which holds the yt-dlp lock and turns exceptions into false.
 */
#include "core/ytdlp_update.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/deps/tool_install.h"
#include "core/deps/worker.h"
#include "core/tools_dir.h"
#include "support/child.h"

namespace tarvelo::core {
namespace {

// Works on its own copy. The lambda takes unsigned char because std::tolower is undefined for
// negative values other than EOF.
bool mentions_error(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("error") != std::string::npos;
}

// yt-dlp's own `-U`; any doubt (it cannot start, runs too long, fails, or says
// "error" anywhere) counts as failure, and the caller fetches the release instead.
bool self_update(const std::filesystem::path& program, std::chrono::milliseconds limit) {
    support::ChildOptions options;
    options.argv = {program.string(), "-U"};
    options.time_limit = limit;
    try {
        const auto result = support::run(options);
        // A zero exit code is not enough: output such as "0 errors" also counts as failure and
        // costs a download.
        return result.exit.succeeded() && !mentions_error(result.out + result.err);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool refresh_ytdlp(const ToolsConfig& config, const ProgressFn& on_progress) {
    try {
        // Held until the return, so it spans the existence check, the self-update and the install.
        const std::lock_guard guard(ytdlp_lock());
        const auto target = get_tools_dir() / "yt-dlp";
        // With an error code exists() answers false instead of throwing, which leads on to the
        // install.
        std::error_code ignored;
        if (std::filesystem::exists(target, ignored) &&
            self_update(target, config.self_update_limit)) {
            mark_ytdlp_updated();
            return true;
        }
        install_ytdlp(config, on_progress);
        return true;
    } catch (...) {
        return false;
    }
}

bool update_ytdlp_blocking(const std::function<void(const std::string&)>& on_progress) {
    return refresh_ytdlp(ToolsConfig{}, on_progress);
}

void update_ytdlp(const ToolCallbacks& callbacks, const ToolsConfig& config) {
    // Captured by value, because the worker may still run after the caller's objects are gone.
    start_worker([callbacks, config] {
        if (callbacks.on_progress) {
            callbacks.on_progress("updating_ytdlp");
        }
        if (refresh_ytdlp(config, callbacks.on_progress)) {
            if (callbacks.on_progress) {
                callbacks.on_progress("ytdlp_updated");
            }
            if (callbacks.on_done) {
                callbacks.on_done(true);
            }
            return;
        }
        send_error(callbacks, "Failed to update yt-dlp");
        if (callbacks.on_done) {
            callbacks.on_done(false);
        }
    });
}

// Unlike update_ytdlp, this adds no progress texts of its own and reports a failure only through
// on_done(false), without send_error.
void auto_update_ytdlp(const ToolCallbacks& callbacks, const ToolsConfig& config) {
    start_worker([callbacks, config] {
        try {
            const bool success = refresh_ytdlp(config, callbacks.on_progress);
            if (callbacks.on_done) {
                callbacks.on_done(success);
            }
        } catch (...) {
            // Only a callback can throw here; even when on_done itself did, the
            // start-up's caller hears of a failure.
            if (callbacks.on_done) {
                callbacks.on_done(false);
            }
        }
    });
}

}  // namespace tarvelo::core
