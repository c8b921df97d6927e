#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::platform {

// One run of the program: its pid and the start time that tells it from a later
// process given the same pid.
struct InstanceId {
    pid_t pid = 0;
    std::uint64_t start_time = 0;
    bool operator==(const InstanceId&) const = default;
};

// Every process the program starts, and whatever those start in turn (yt-dlp's
// ffmpeg too), inherits this variable, so a leftover process can name the run it
// belongs to even after it was handed to another parent.
inline constexpr const char* INSTANCE_VARIABLE = "TARVELO_INSTANCE";

// Sets INSTANCE_VARIABLE to this run's marker, replacing one inherited from another
// run. Call it first thing in main, before any thread exists (setenv is not thread
// safe). Without /proc it leaves the environment alone.
void mark_instance() noexcept;

std::optional<InstanceId> this_instance();

// "PID:START_TIME".
std::string instance_marker(const InstanceId& instance);
std::optional<InstanceId> parse_instance_marker(std::string_view marker);

// True while the process that the marker names still runs (zombies included).
bool instance_running(const InstanceId& instance);

}  // namespace tarvelo::platform
