/*
 * Tells whether ffmpeg and the managed yt-dlp are present, and installs them on background
 * workers. Each download passes through download_tool to run_install, which holds the tool's lock
 * while the install function runs and turns its exceptions into callbacks. install_all_missing
 * starts up to two such downloads and joins their results in one shared record.
 */
#include "core/tools/deps.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/tools/tool_install.h"
#include "core/tools/tools_dir.h"
#include "core/tools/worker.h"
#include "platform/folders.h"
#include "support/program_lookup.h"

namespace tarvelo::core {
namespace {

// An error while looking, such as a folder that may not be searched, counts as "not there" instead
// of throwing.
bool file_exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// One download of an installation, on its worker: every failure of its steps (a
// progress callback's too) becomes the error text, and on_done comes exactly once.
void run_install(const ToolCallbacks& callbacks, std::mutex& lock, const std::string& failure,
                 const std::function<void()>& steps) {
    bool success = false;
    try {
        // The guard lives inside the try block, so the lock is already released when send_error
        // and send_done run. Progress is sent from the steps, with the lock still held.
        const std::lock_guard guard(lock);
        steps();
        success = true;
    } catch (const std::exception& error) {
        send_error(callbacks, failure + error.what());
    } catch (...) {
        send_error(callbacks, failure + "unknown failure");
    }
    send_done(callbacks, success);
}

// Installs one tool on a worker, telling its progress in the tool's name.
void download_tool(const ToolCallbacks& callbacks, const ToolsConfig& config,
                   const std::string& name, std::mutex& lock,
                   void (*install)(const ToolsConfig&, const ProgressFn&)) {
    // The worker outlives this call, so callbacks, config and name are copied. Only the lock is
    // held by reference, which works because both callers pass a function-local static mutex; a
    // shorter-lived one would dangle.
    start_worker([callbacks, config, name, &lock, install] {
        run_install(callbacks, lock, "Failed to download " + name + ": ", [&] {
            send_progress(callbacks, "Downloading " + name + "...");
            install(config, callbacks.on_progress);
            send_progress(callbacks, name + " installed successfully!");
        });
    });
}

// The record of one install_all_missing, shared by its downloads.
struct Installation {
    // Guards count and success, which the workers change. total is set before the first worker
    // starts and only read afterwards.
    std::mutex lock;
    int count = 0;
    int total = 0;
    bool success = true;
};

}  // namespace

bool is_ffmpeg_available() {
    const std::vector<std::filesystem::path> fixed_places = {
        platform::home_dir() / ".local" / "bin" / "ffmpeg",
        "/usr/local/bin/ffmpeg",
    };
    if (file_exists(get_tools_dir() / "ffmpeg") || support::find_program("ffmpeg")) {
        return true;
    }
    // Finds an ffmpeg in these folders even when PATH doesn't list them.
    for (const auto& place : fixed_places) {
        if (file_exists(place)) {
            return true;
        }
    }
    return false;
}

// A yt-dlp elsewhere, on PATH for example, does not count, so install_all_missing still fetches
// the managed one.
bool is_ytdlp_managed_copy_present() {
    return file_exists(get_tools_dir() / "yt-dlp");
}

void download_ytdlp(const ToolCallbacks& callbacks, const ToolsConfig& config) {
    download_tool(callbacks, config, "yt-dlp", ytdlp_lock(), install_ytdlp);
}

void download_ffmpeg(const ToolCallbacks& callbacks, const ToolsConfig& config) {
    download_tool(callbacks, config, "ffmpeg", ffmpeg_lock(), install_ffmpeg);
}

void install_all_missing(const ToolCallbacks& callbacks, const ToolsConfig& config) {
    const bool need_ffmpeg = !is_ffmpeg_available();
    const bool need_ytdlp = !is_ytdlp_managed_copy_present();
    if (!need_ffmpeg && !need_ytdlp) {
        if (callbacks.on_done) {
            callbacks.on_done(true);
        }
        return;
    }
    auto results = std::make_shared<Installation>();
    // Set before any worker starts. If it were counted up as the downloads began, a quick first
    // one could find count == total and report too early.
    results->total = (need_ffmpeg ? 1 : 0) + (need_ytdlp ? 1 : 0);
    // The last download to end reports for all, outside the record's lock.
    const auto one_done = [results, on_done = callbacks.on_done](bool success) {
        bool last = false;
        bool all_succeeded = false;
        {
            const std::lock_guard guard(results->lock);
            // One failure keeps this false, whichever download ends first.
            results->success = results->success && success;
            // With both tools missing total is 2: the first to end makes count 1 and stays silent,
            // the second makes it 2 and reports. This relies on run_install reporting each
            // download once.
            last = ++results->count == results->total;
            all_succeeded = results->success;
        }
        if (last && on_done) {
            on_done(all_succeeded);
        }
    };
    // Progress and errors go straight to the caller's callbacks. Both workers may call them at the
    // same time, and on_error can come once for each tool.
    const ToolCallbacks each{callbacks.on_progress, one_done, callbacks.on_error};
    if (need_ffmpeg) {
        download_ffmpeg(each, config);
    }
    if (need_ytdlp) {
        download_ytdlp(each, config);
    }
}

}  // namespace tarvelo::core
