/*
 * Replaces and sets aside files without exposing a half-written one. New content goes into a
 * temporary file beside the target, gets its permissions, is flushed to disk and is then renamed
 * over the target. Writing and keeping aside follow links first, whereas replace_atomically takes
 * its target as given, so a link there would itself be replaced.
 */
#include "support/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarvelo::support {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::runtime_error("Could not " + what + " " + path.string() + ": " +
                             std::strerror(error));
}

// Owns the temporary file until it has been renamed into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        // Placed in the target's own folder because rename cannot cross file systems. mkostemp
        // overwrites the X's in place, so `pattern` holds the real name afterwards.
        std::string pattern = target.string() + ".XXXXXX";
        _fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (_fd < 0) {
            fail("create a temporary file for", target, errno);
        }
        _path = pattern;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (_fd >= 0) {
            ::close(_fd);
        }
        // Reached with the flag unset when writing or committing threw; the target has then not
        // been replaced.
        if (!_committed) {
            ::unlink(_path.c_str());
        }
    }

    void write_all(std::string_view content) {
        while (!content.empty()) {
            const ssize_t written = ::write(_fd, content.data(), content.size());
            if (written < 0) {
                // A signal came before anything was written, so the same bytes are tried again.
                if (errno == EINTR) {
                    continue;
                }
                fail("write", _path, errno);
            }
            // write may accept only part: if 4 of 10 bytes go out, the loop continues with the
            // other 6.
            content.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void commit(const std::filesystem::path& target) {
        // The descriptor is given up before the result is known, so the destructor cannot close it
        // a second time even when close fails.
        if (::close(std::exchange(_fd, -1)) != 0) {
            fail("close", _path, errno);
        }
        // mkostemp makes the file 0600: keep the old file's mode, or the usual one.
        struct stat old {};
        // The mask drops the file type and keeps the permission bits: 0100640 becomes 0640.
        const auto mode = static_cast<std::filesystem::perms>(
            ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
        replace_atomically(_path, target, mode);
        // Set only after the rename, when the temporary name no longer exists.
        _committed = true;
    }

  private:
    std::filesystem::path _path;
    int _fd = -1;
    bool _committed = false;
};

// The file `path` names in the end: a link (or a chain of them) is followed, so a
// rewrite replaces its target, in the target's folder, and the link stays a link.
std::filesystem::path final_target(std::filesystem::path path) {
    // The limit ends a circle of links; the path reached by then is returned.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        // A path that does not exist is no link either, so it is returned and a new file can be
        // created there.
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
            return path;
        }
        const auto target = std::filesystem::read_symlink(path, error);
        if (error) {
            return path;
        }
        // A relative link counts from the folder it lies in: /a/conf pointing to ../b/conf gives
        // /a/../b/conf.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

}  // namespace

void replace_atomically(const std::filesystem::path& staged, const std::filesystem::path& target,
                        std::optional<std::filesystem::perms> mode) {
    const int fd = ::open(staged.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("open", staged, errno);
    }
    // The mode is changed before fsync so that the flush covers it too. Without a mode the staged
    // file keeps its own.
    const bool changed = !mode || ::fchmod(fd, static_cast<mode_t>(*mode)) == 0;
    // Saved at once, because fsync and close may overwrite errno before it is reported.
    const int change_error = errno;
    const bool synced = changed && ::fsync(fd) == 0;
    const int sync_error = errno;
    ::close(fd);
    if (!changed) {
        fail("set the permissions of", target, change_error);
    }
    if (!synced) {
        fail("flush", staged, sync_error);
    }
    // Comes after the flush, so the target's name never passes to content that has not been
    // synced.
    if (::rename(staged.c_str(), target.c_str()) != 0) {
        fail("replace", target, errno);
    }
}

void write_file_atomically(const std::filesystem::path& path, std::string_view content) {
    const auto target = final_target(path);
    TemporaryFile file(target);
    file.write_all(content);
    file.commit(target);
}

// Returns the new name. If a link was given, the link stays and its target is moved away.
std::filesystem::path keep_aside(const std::filesystem::path& link_or_file) {
    const auto path = final_target(link_or_file);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path.string() + ".bad-" + stamp;
    for (int n = 1;; ++n) {
        const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
        // RENAME_NOREPLACE makes the test for a free name and the rename one step, so an earlier
        // copy is never overwritten. Names taken within the same second lead on to "-2", "-3" and
        // so on.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            return aside;
        }
        // Only a taken name is worth another try, and the 1000th attempt is the last.
        if (errno != EEXIST || n >= 1000) {
            fail("keep aside", path, errno);
        }
    }
}

}  // namespace tarvelo::support
