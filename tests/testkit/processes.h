#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace tarvelo::testkit {

// The state letter of /proc/PID/stat ('R', 'S', 'Z', ...), nullopt when there is no
// such process.
std::optional<char> process_state(pid_t pid);

// True when the process no longer runs: absent, or a zombie waiting for its parent.
bool process_gone(pid_t pid);

// The processes whose parent is `parent`, zombies included.
std::vector<pid_t> children_of(pid_t parent);

// The children of `parent` that have exited and were never reaped.
std::vector<pid_t> zombie_children_of(pid_t parent);

}  // namespace tarvelo::testkit
