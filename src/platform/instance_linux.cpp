/*
 * Gives each run an identity that holds even when pids are reused, and hands it to child processes
 * through the environment. this_instance() pairs the pid with the start time, mark_instance()
 * exports the pair as text, and parse_instance_marker() turns such text back into a pair for
 * instance_running() to check.
 */
#include "platform/instance.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>

#include "platform/processes.h"

namespace tarvelo::platform {
namespace {

template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "12x" stops at the x and is refused.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

void mark_instance() noexcept {
    try {
        if (const auto instance = this_instance()) {
            ::setenv(INSTANCE_VARIABLE, instance_marker(*instance).c_str(), 1);
        }
    } catch (...) {
        // Unmarked, our children are merely never taken for leftovers.
    }
}

std::optional<InstanceId> this_instance() {
    const pid_t pid = ::getpid();
    const auto start = process_start_time(pid);
    if (!start) {
        return std::nullopt;
    }
    return InstanceId{pid, *start};
}

std::string instance_marker(const InstanceId& instance) {
    return std::to_string(instance.pid) + ":" + std::to_string(instance.start_time);
}

std::optional<InstanceId> parse_instance_marker(std::string_view marker) {
    const auto colon = marker.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto pid = parse_number<pid_t>(marker.substr(0, colon));
    const auto start = parse_number<std::uint64_t>(marker.substr(colon + 1));
    // pid_t is signed, so "-5:100" parses as two numbers and has to be refused here.
    if (!pid || !start || *pid <= 0) {
        return std::nullopt;
    }
    return InstanceId{*pid, *start};
}

bool instance_running(const InstanceId& instance) {
    // A process that is gone gives nullopt, which equals no number, so it compares as not running,
    // just like a reused pid.
    return process_start_time(instance.pid) == instance.start_time;
}

}  // namespace tarvelo::platform
