/*
 * Works out the folders the program uses from environment variables, the password database and
 * /proc, and creates permanent or temporary ones. A variable counts only when it holds an absolute
 * path; otherwise the lookup moves on to its next source and ends in a fixed default, often one
 * below home_dir(). Nothing is cached, so each call sees the environment as it is then. The
 * lookups only name folders, which need not exist; make_dirs() and make_private_temp_dir() are
 * what create them.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace tarvelo::platform {
namespace {

// An empty path stands for unset, empty and relative values alike, so callers need only one test.
std::filesystem::path absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
}

std::filesystem::path config_dir() {
    const auto configured = absolute_env("XDG_CONFIG_HOME");
    return configured.empty() ? home_dir() / ".config" : configured;
}

// Reads XDG_DOWNLOAD_DIR="$HOME/..." (or an absolute path) from user-dirs.dirs.
std::filesystem::path download_dir_from_user_dirs() {
    // When the file cannot be opened, the first getline fails and the result is the empty path.
    std::ifstream file(config_dir() / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    while (std::getline(file, line)) {
        // The size test keeps the opening quote from passing as the closing one: the bare key is
        // 18 characters, and 18 - 18 - 1 below would wrap around.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') {
            continue;
        }
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // Joined as text because the rest starts with a slash, and operator/ would let it replace
        // the home folder. With home /home/me, "$HOME/Music" becomes /home/me/Music.
        if (value.rfind("$HOME", 0) == 0) {
            return home_dir().string() + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') {
            return value;
        }
    }
    return {};
}

}  // namespace

std::filesystem::path home_dir() {
    auto home = absolute_env("HOME");
    if (!home.empty()) {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/";
}

std::filesystem::path user_data_dir() {
    const auto configured = absolute_env("XDG_DATA_HOME");
    return configured.empty() ? home_dir() / ".local" / "share" : configured;
}

std::filesystem::path user_download_dir() {
    // Appending an empty name below gives both paths a trailing slash, so /home/me and /home/me/
    // compare as equal.
    auto dir = download_dir_from_user_dirs();
    // user-dirs.dirs points at $HOME itself when the user has no download folder.
    if (dir.empty() || (dir / "").lexically_normal() == (home_dir() / "").lexically_normal()) {
        return home_dir() / "Downloads";
    }
    return dir;
}

std::filesystem::path executable_path() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

std::filesystem::path executable_dir() {
    return executable_path().parent_path();
}

void make_dirs(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        throw std::filesystem::filesystem_error("Could not create the folder", dir, error);
    }
    if (!std::filesystem::is_directory(dir)) {
        throw std::filesystem::filesystem_error("Could not create the folder", dir,
                                                std::make_error_code(std::errc::not_a_directory));
    }
}

std::filesystem::path make_private_temp_dir(const std::string& prefix) {
    auto base = absolute_env("TMPDIR");
    if (base.empty()) {
        base = "/tmp";
    }
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and afterwards pattern
    // holds the real name.
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::filesystem::filesystem_error("Could not create a temporary folder", base,
                                                std::error_code(errno, std::generic_category()));
    }
    return pattern;
}

TempDir::TempDir(const std::string& prefix) : _path(make_private_temp_dir(prefix)) {}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor; what cannot
    // be removed stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

}  // namespace tarvelo::platform
