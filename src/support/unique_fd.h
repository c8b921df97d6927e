#pragma once

#include <utility>

namespace tarvelo::support {

// Owns one file descriptor and closes it when it goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : _fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return _fd; }
    explicit operator bool() const noexcept { return _fd >= 0; }
    void reset(int fd = -1) noexcept;

  private:
    int _fd = -1;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Both ends close on exec, so no child inherits them unless it is handed one on
// purpose. Throws std::system_error when the system has no descriptors left.
Pipe make_pipe();

}  // namespace tarvelo::support
