#include "support/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/unique_fd.h"

namespace tarvelo::support {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& why) {
    throw std::runtime_error("Could not read " + path.string() + ": " + why);
}

}  // namespace

std::string read_whole_file(const std::filesystem::path& path,
                            std::optional<std::uintmax_t> max_bytes) {
    // Not blocking: a pipe put in the file's place must not hold up its reader.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT) {
            throw FileMissing("There is no " + path.string());
        }
        fail(path, std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        fail(path, std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        fail(path, "it is not a file");
    }
    const auto too_big = [&](std::uintmax_t size) { return max_bytes && size > *max_bytes; };
    if (too_big(static_cast<std::uintmax_t>(info.st_size))) {
        fail(path, "it is larger than " + std::to_string(*max_bytes) + " bytes");
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) {
            return content;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(path, std::strerror(errno));
        }
        content.append(buffer, static_cast<std::size_t>(n));
        // The file may grow while it is read.
        if (too_big(content.size())) {
            fail(path, "it is larger than " + std::to_string(*max_bytes) + " bytes");
        }
    }
}

}  // namespace tarvelo::support
