#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace tarvelo::support {

// A pidfd keeps naming the process it was opened for: once that process is reaped,
// signals through it fail with ESRCH instead of reaching a newcomer with the same pid.
// Called through syscall() because glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.

// The new descriptor closes on exec; -1 with errno on failure.
inline int open_pidfd(pid_t pid) noexcept {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}

inline int send_signal(int pidfd, int sig) noexcept {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0u));
}

}  // namespace tarvelo::support
