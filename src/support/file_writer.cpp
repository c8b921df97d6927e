#include "support/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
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

int open_flags(FileWriter::Create create) {
    const int common = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    return create == FileWriter::Create::exclusive ? common | O_EXCL : common | O_TRUNC;
}

}  // namespace

FileWriter::FileWriter(std::filesystem::path path, unsigned mode, Create create)
    : _path(std::move(path)), _fd(::open(_path.c_str(), open_flags(create), 0600)) {
    if (_fd < 0) {
        fail("create", _path, errno);
    }
    if (::fchmod(_fd, static_cast<mode_t>(mode)) != 0) {
        const int error = errno;
        ::close(std::exchange(_fd, -1));
        fail("set the mode of", _path, error);
    }
}

FileWriter::~FileWriter() {
    if (_fd >= 0) {
        ::close(_fd);
    }
}

void FileWriter::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            fail("write", _path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void FileWriter::close() {
    if (::close(std::exchange(_fd, -1)) != 0) {
        fail("write", _path, errno);
    }
}

void write_new_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
    FileWriter file(path, mode, FileWriter::Create::exclusive);
    file.write_all(bytes);
    file.close();
}

}  // namespace tarvelo::support
