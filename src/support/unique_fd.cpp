/*
 * Hands descriptors from owner to owner, with -1 standing for none.
 */
#include "support/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarvelo::support {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this test a self-move would set _fd to -1 first and leave the descriptor open with
    // no owner.
    if (this != &other) {
        reset(std::exchange(other._fd, -1));
    }
    return *this;
}

void UniqueFd::reset(int fd) noexcept {
    if (_fd >= 0) {
        // Linux frees the descriptor even when close reports EINTR: never retry.
        ::close(_fd);
    }
    _fd = fd;
}

Pipe make_pipe() {
    int fds[2];
    // The flag is set as the pipe is made, so a fork in another thread cannot come in between.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "Could not create a pipe");
    }
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace tarvelo::support
