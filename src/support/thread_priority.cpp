/*
 * Adjusts the nice value through the caller's kernel thread id, not the process id.
 */
#include "support/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace tarvelo::support {

void lower_thread_priority(int nice) noexcept {
    const auto thread = static_cast<id_t>(::gettid());
    // -1 is also a valid nice value, so only a cleared errno tells it from a failure.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && current >= nice) {
        return;
    }
    ::setpriority(PRIO_PROCESS, thread, nice);
}

}  // namespace tarvelo::support
