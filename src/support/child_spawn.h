#pragma once

#include <sys/types.h>

#include "support/child.h"
#include "support/unique_fd.h"

namespace tarvelo::support::detail {

// A started child and our ends of its pipes; the read ends do not block.
struct SpawnedChild {
    pid_t pid = -1;
    UniqueFd pidfd;
    UniqueFd stdin_write;  // open only with ChildOptions::stdin_pipe
    UniqueFd out_read;
    UniqueFd err_read;  // open unless stderr is merged into stdout
};

// Throws as Child::spawn; on a throw no process is left behind.
SpawnedChild spawn_child(const ChildOptions& options);

}  // namespace tarvelo::support::detail
