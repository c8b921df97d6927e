#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo::platform {

struct DetachedCommand {
    std::filesystem::path program;  // an absolute path; no PATH look-up
    std::vector<std::string> argv;  // argv[0] included
    std::optional<std::filesystem::path> working_dir;
};

// Starts the command in a session of its own (no terminal, out of our process group,
// so it outlives us), with stdin, stdout and stderr on /dev/null and no other
// descriptor of ours, and default signal handling. Returns its pid; the caller reaps
// it. Throws std::system_error with the reason when it cannot be started.
pid_t spawn_detached(const DetachedCommand& command);

// The same, and a thread of ours reaps it should it end while we still run; the
// caller never waits for it.
pid_t start_detached(const DetachedCommand& command);

}  // namespace tarvelo::platform
