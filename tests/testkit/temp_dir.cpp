/*
 * Makes a uniquely named folder under TMPDIR, or under /tmp when that is unset or empty, and
 * deletes it with its content on destruction.
 */
#include "testkit/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace tarvelo::testkit {

TempDir::TempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        (std::filesystem::path(base && *base ? base : "/tmp") / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the chosen name into the pattern itself, which is then the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    _path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

}  // namespace tarvelo::testkit
