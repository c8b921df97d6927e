#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>

#include "core/updater/options.h"
#include "core/updater/update_info.h"

namespace tarvelo::core {

// The feed's address at `seconds` after the epoch: the server, "/pro/version.json?_="
// and the seconds, so that no cache between us and the server answers with an older
// copy. Without `seconds`, now.
std::string manifest_url(const UpdaterOptions& options = {});
std::string manifest_url(const UpdaterOptions& options, std::int64_t seconds);

// Tries wget, curl and our own HTTPS client in this order; the first answer wins and is
// returned as it came (only libcurl's may be empty). Throws UpdateError with
// "No se pudo conectar (3 intentos):" and one line per channel when all fail.
std::string fetch_version_json(const std::string& url, std::chrono::seconds timeout,
                               const UpdaterOptions& options = {});

// Fetches the feed and its signature, checks both and compares the feed's version with
// the program's. Throws UpdateError with a sentence when the feed cannot be had, is
// not signed by the program's key, or lacks a value. Blocks; never on the Tk thread.
UpdateInfo check_for_update_blocking(const UpdaterOptions& options = {});

using UpdateFound = std::function<void(const UpdateInfo& info)>;
using UpdateFailed = std::function<void(const std::string& text)>;

// Runs check_for_update_blocking on a detached worker and returns at once. The worker
// then calls on_done with the result, or on_error (when given) with the failure's
// text: at most one of them, once, on that worker. The future, which callers may drop
// (it never blocks), is ready once the worker has finished with its callback.
std::future<void> check_for_update(UpdateFound on_done, UpdateFailed on_error = {},
                                   UpdaterOptions options = {});

}  // namespace tarvelo::core
