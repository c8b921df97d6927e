#include "core/tools/orphan_tools.h"

#include <algorithm>
#include <string_view>

#include "platform/instance.h"
#include "platform/processes.h"

namespace tarvelo::core {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> resolved(const std::vector<fs::path>& paths) {
    std::vector<fs::path> result;
    for (const auto& path : paths) {
        std::error_code error;
        auto real = fs::weakly_canonical(path, error);
        if (!error) {
            result.push_back(std::move(real));
        }
    }
    return result;
}

// The kernel names a running executable by its resolved path, and marks one whose
// file was removed or replaced (a tools update) with a suffix; it is still our copy.
bool is_own_copy(const fs::path& exe, const std::vector<fs::path>& own) {
    constexpr std::string_view deleted = " (deleted)";
    std::string_view text = exe.native();
    if (text.ends_with(deleted)) {
        text.remove_suffix(deleted.size());
    }
    return std::find(own.begin(), own.end(), fs::path(text)) != own.end();
}

// A script (yt-dlp as a Python zipapp) runs as its interpreter, with the script's
// path as the interpreter's first argument.
bool runs_own_copy(const platform::ProcessInfo& process, const std::vector<fs::path>& own) {
    if (is_own_copy(*process.exe, own)) {
        return true;
    }
    const auto args = platform::read_process_args(process.pid);
    if (args.size() < 2 || !fs::path(args[1]).is_absolute()) {
        return false;
    }
    std::error_code error;
    const auto script = fs::weakly_canonical(args[1], error);
    return !error && std::find(own.begin(), own.end(), script) != own.end();
}

bool started_by_ended_instance(const platform::ProcessInfo& process,
                               const std::optional<platform::InstanceId>& self) {
    const auto marker = platform::read_process_env(process.pid, platform::INSTANCE_VARIABLE);
    if (!marker) {
        return false;
    }
    const auto instance = platform::parse_instance_marker(*marker);
    return instance && instance != self && !platform::instance_running(*instance);
}

}  // namespace

void kill_orphaned_tools(const std::vector<fs::path>& own_tool_paths) noexcept {
    try {
        const auto own = resolved(own_tool_paths);
        if (own.empty()) {
            return;
        }
        const auto user = platform::current_uid();
        const auto self = platform::this_instance();
        for (const auto& process : platform::list_processes()) {
            if (process.uid == user && process.exe && runs_own_copy(process, own) &&
                started_by_ended_instance(process, self)) {
                platform::end_process(process.pid, process.start_time);
            }
        }
    } catch (...) {
        // The clean-up is a courtesy at start-up; it must never stop the program.
    }
}

}  // namespace tarvelo::core
