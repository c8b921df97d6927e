/*
 * Opens a file for writing, hands bytes to the kernel until all are taken, and closes it. A failed
 * open, write or explicit close becomes an exception that carries the path. A descriptor of -1
 * marks the file as closed, so nothing can be written after close().
 */
#include "support/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarvelo::support {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::runtime_error(std::string("Could not ") + what + " " + path.string() + ": " +
                             std::strerror(error));
}

int open_flags(OutputFile::Mode mode) {
    const int common = O_WRONLY | O_CREAT | O_CLOEXEC;
    // O_EXCL makes open fail when the path already exists, where O_TRUNC empties the old file.
    return mode == OutputFile::Mode::create_new ? common | O_EXCL : common | O_TRUNC;
}

}  // namespace

// _path is declared before _fd, so it is already filled when open reads it.
OutputFile::OutputFile(std::filesystem::path path, Mode mode)
    : _path(std::move(path)), _fd(::open(_path.c_str(), open_flags(mode), 0644)) {
    if (_fd < 0) {
        fail("create", _path, errno);
    }
}

OutputFile::~OutputFile() {
    if (_fd >= 0) {
        ::close(_fd);
    }
}

void OutputFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            fail("write", _path, errno);
        }
        // A write may take only part: if 4 of 10 bytes went, the next round sends the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void OutputFile::close() {
    // The member becomes -1 before the result is known, so the destructor does not close the same
    // number again after a failure.
    if (::close(std::exchange(_fd, -1)) != 0) {
        fail("write", _path, errno);
    }
}

}  // namespace tarvelo::support
