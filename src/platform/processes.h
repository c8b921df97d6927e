#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::platform {

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent_pid = 0;
    uid_t uid = 0;  // the real user
    // Unreadable for another user's processes and for kernel threads. The kernel
    // appends " (deleted)" when the file has been removed or replaced since.
    std::optional<std::filesystem::path> exe;
    // Clock ticks after boot. A pid is reused once its process is gone; the pair of
    // pid and start time names one process for good.
    std::uint64_t start_time = 0;
};

// The processes running now, read from /proc. Ones that end during the listing
// are left out.
std::vector<ProcessInfo> list_processes();

std::optional<ProcessInfo> read_process(pid_t pid);

std::optional<std::uint64_t> process_start_time(pid_t pid);

// One variable of a process's start-up environment; nullopt when it is not set or the
// environment cannot be read (it is readable only for our own user's processes).
std::optional<std::string> read_process_env(pid_t pid, std::string_view name);

// A process's command line, one word each; empty when it cannot be read.
std::vector<std::string> read_process_args(pid_t pid);

// SIGKILL, unless the pid now belongs to a process started at another time. True
// when the signal was sent.
bool end_process(pid_t pid, std::uint64_t start_time) noexcept;

uid_t current_uid() noexcept;

pid_t current_pid() noexcept;

// True while a process with this pid exists (a zombie included).
bool process_exists(pid_t pid) noexcept;

}  // namespace tarvelo::platform
