/*
 * Checks with lstat and access, without changing anything, whether a folder belongs to the real
 * user and can be written to.
 */
#include "platform/ownership.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo::platform {

bool owned_and_writable(const std::filesystem::path& dir) {
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    return info.st_uid == ::getuid() && (info.st_mode & S_IWUSR) != 0 &&
           ::access(dir.c_str(), W_OK) == 0;
}

}  // namespace tarvelo::platform
