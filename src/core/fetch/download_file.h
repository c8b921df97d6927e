#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/jobs/progress.h"
#include "support/http_client.h"
#include "support/speed_watch.h"

namespace tarvelo::core {

using ProgressFn = jobs::ProgressFn;

// Time limits of one download; tests shrink them.
struct DownloadLimits {
    // curl's connection phase.
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    // curl's whole transfer; wget's longest wait for the server.
    std::chrono::milliseconds transfer{std::chrono::seconds(600)};
    // A curl or wget child, from its start; we end it then.
    std::chrono::milliseconds child{std::chrono::seconds(620)};
    // How often the growing file of curl is measured for progress.
    std::chrono::milliseconds poll{400};
    // libcurl: connecting, and each wait for more data.
    std::chrono::milliseconds client_wait{std::chrono::seconds(300)};
    // Every channel: slower than this fails it (none by default).
    support::SpeedFloor speed_floor = {};
    // All the channels together, from the call's start; each gets what is left.
    std::optional<std::chrono::milliseconds> overall = std::nullopt;
};

struct DownloadOptions {
    DownloadLimits limits;
    // Thumbnails may come over plain http; tools and updates never do.
    bool allow_http = false;
    support::TlsTrust trust;
    // The programs of the first two channels. A program that does not exist fails its
    // channel, so a test can reach the next one.
    std::string curl_program = "curl";
    std::string wget_program = "wget";
    // A body larger than this is refused: its transfer stops once it passes the limit, and
    // no other channel is tried.
    std::optional<std::uint64_t> max_bytes;
};

// Every channel failed, or the address was refused before any was tried.
class DownloadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Fetches `url` into `target`, trying the system's curl, then its wget, then our own
// HTTPS client; the first complete file wins and replaces the target whole. The
// target's folder must exist. Progress records have progress_msg as their stage and
// come on the calling thread (see download_file.cpp for what each channel sends). Throws
// DownloadError with one line per failed channel; the target is then as it was, and no temporary
// file is left.
void download_file(const std::string& url, const std::filesystem::path& target,
                   const ProgressFn& on_progress = {},
                   const std::string& progress_msg = "Downloading...",
                   const DownloadOptions& options = {});

// The text a transfer's record is shown as: its stage, then " 45%" (the whole
// percent) when the size is known, " 12.3 MB" (mebibytes, one decimal) when only the
// bytes so far are, else nothing.
std::string transfer_text(const jobs::Progress& progress);

}  // namespace tarvelo::core
