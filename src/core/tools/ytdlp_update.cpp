#include "core/tools/ytdlp_update.h"

#include <filesystem>
#include <mutex>

#include "core/tools/tool_install.h"
#include "core/tools/tools_dir.h"
#include "core/tools/worker.h"
#include "support/child.h"
#include "support/text.h"

namespace tarvelo::core {
namespace {

bool mentions_error(const std::string& text) {
    return support::lower_case(text).find("error") != std::string::npos;
}

// yt-dlp's own `-U`; any doubt (it cannot start, runs too long, fails, or says
// "error" anywhere) counts as failure, and the caller fetches the release instead.
bool self_update(const std::filesystem::path& program, std::chrono::milliseconds limit) {
    support::ChildOptions options;
    options.argv = {program.string(), "-U"};
    options.time_limit = limit;
    try {
        const auto result = support::run(options);
        return result.exit.succeeded() && !mentions_error(result.out + result.err);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool refresh_ytdlp(const ToolsConfig& config, const ProgressFn& on_progress) {
    try {
        const std::lock_guard guard(ytdlp_lock());
        if (is_ytdlp_managed_copy_present() &&
            self_update(get_tools_dir() / "yt-dlp", config.self_update_limit)) {
            mark_ytdlp_updated();
            return true;
        }
        install_ytdlp(config, on_progress);
        return true;
    } catch (...) {
        return false;
    }
}

bool update_ytdlp_blocking(const ProgressFn& on_progress) {
    return refresh_ytdlp(ToolsConfig{}, on_progress);
}

void update_ytdlp(const ToolCallbacks& callbacks, const ToolsConfig& config) {
    start_worker([callbacks, config] {
        send_progress(callbacks, "updating_ytdlp");
        if (refresh_ytdlp(config, callbacks.on_progress)) {
            send_progress(callbacks, "ytdlp_updated");
            send_done(callbacks, true);
            return;
        }
        send_error(callbacks, "Failed to update yt-dlp");
        send_done(callbacks, false);
    });
}

void auto_update_ytdlp(const ToolCallbacks& callbacks, const ToolsConfig& config) {
    start_worker([callbacks, config] {
        try {
            send_done(callbacks, refresh_ytdlp(config, callbacks.on_progress));
        } catch (...) {
            // Only a callback can throw here; even when on_done itself did, the
            // start-up's caller hears of a failure.
            send_done(callbacks, false);
        }
    });
}

}  // namespace tarvelo::core
