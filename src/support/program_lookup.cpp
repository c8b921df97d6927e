/*
 * Walks a colon-separated list of folders and returns the first candidate that passes the file
 * test, with the one-argument form choosing the list and handing it to the other.
 */
#include "support/program_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tarvelo::support {
namespace {

bool is_executable_file(const std::filesystem::path& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a program counts. The regular-file test is needed
    // because access also grants X_OK on folders that may be searched.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string default_search_path() {
    const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size == 0) {
        return "/usr/bin:/bin";
    }
    std::string value(size, '\0');
    ::confstr(_CS_PATH, value.data(), size);
    // The size from confstr counts the closing null byte, which must not end up in the last
    // folder's name.
    value.resize(size - 1);
    return value;
}

}  // namespace

std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  std::string_view search_path) {
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    while (true) {
        const auto colon = search_path.find(':');
        // Without a colon, substr takes all that is left, so the last entry is still tried before
        // the loop ends. In "/a::b" only "/a" is searched.
        const std::filesystem::path dir(search_path.substr(0, colon));
        if (dir.is_absolute()) {
            auto candidate = dir / name;
            if (is_executable_file(candidate)) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        search_path.remove_prefix(colon + 1);
    }
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    // The temporary string lives until the call returns, which is as long as the view of it is
    // used. A PATH that is set but empty finds nothing.
    return find_program(name, path ? std::string(path) : default_search_path());
}

}  // namespace tarvelo::support
