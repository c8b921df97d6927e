#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "build_config.h"
#include "core/constants.h"
#include "core/fetch/download_file.h"
#include "platform/instance.h"

namespace tarvelo::core {

// A failed check, staging or hand-over; what() is the sentence shown to the user.
class UpdateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The pauses and limits of the updater script, handed to it as arguments.
struct UpdateScriptTimings {
    // Checks of the old program before it is ended by force, one interval apart.
    int wait_checks = 30;
    std::chrono::milliseconds check_interval{std::chrono::seconds(1)};
    // After the forced end, before the copy.
    std::chrono::milliseconds kill_pause{std::chrono::seconds(3)};
    // For file locks to be released before the copy.
    std::chrono::milliseconds copy_pause{std::chrono::seconds(2)};
    std::chrono::milliseconds launch_pause{std::chrono::seconds(1)};
    // How long the new program has to show its window before it is rolled back.
    std::chrono::milliseconds confirm_limit{std::chrono::seconds(60)};
};

// The update archive's download: a server that stalls or only trickles fails it, so the
// update window, which has no cancel, always ends.
struct ArchiveDownloadLimits {
    support::SpeedFloor speed_floor{.bytes_per_second = 1024, .window = std::chrono::seconds(60)};
    // Every channel together; a steady but slow download may take all of it.
    std::chrono::milliseconds overall{std::chrono::minutes(30)};
};

// Everything the self-update engine takes from the build and the system; the defaults
// are the program's own, tests change them.
struct UpdaterOptions {
    // The feed's base address, without a trailing '/'.
    std::string update_server{UPDATE_SERVER};
    std::string app_version{APP_VERSION};
    // Base64 of the raw Ed25519 key that signs the feed; empty refuses every feed.
    std::string public_key = build_config::UPDATE_PUBLIC_KEY;
    // Each feed channel's limit: curl's connection phase, wget's and libcurl's waits.
    std::chrono::seconds feed_timeout{12};
    // Trust, programs and limits of every download, the feed's included.
    DownloadOptions download;
    ArchiveDownloadLimits archive_limits;
    // Wall-clock seconds, read between extraction reports.
    std::function<double()> clock;
    // More than any real build holds; an archive past either is refused.
    std::uint64_t max_members = 100000;
    std::uint64_t max_total_bytes = std::uint64_t{4} << 30;
    // The build may replace its own installation.
    bool self_update = build_config::SELF_UPDATE;
    // The program to replace and the run that must end first; by default this one.
    std::optional<std::filesystem::path> executable;
    std::optional<platform::InstanceId> program;
    UpdateScriptTimings script;
};

}  // namespace tarvelo::core
