/*
 * Gives a download a temporary name beside its target, deletes what is left there when the owning
 * object goes, and sweeps up after processes that have ended. The constructor, prefix_of and
 * owner_of share one name format, so they must change together.
 */
#include "core/fetch/temp_path.h"

#include <atomic>
#include <charconv>
#include <string>
#include <system_error>

#include "platform/processes.h"

namespace tarvelo::core {
namespace {

std::string prefix_of(const std::filesystem::path& target) {
    return target.filename().string() + ".tmp-";
}

// The pid in "<prefix><pid>-...", or 0 when the name is not one of ours.
pid_t owner_of(const std::string& name, const std::string& prefix) {
    if (!name.starts_with(prefix)) {
        return 0;
    }
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(first, last, pid);
    // "a.mp4.tmp-812-1" gives 812, while "a.mp4.tmp-812" gives 0 because a dash must follow the
    // digits. from_chars accepts a minus sign and reports a number too large for pid_t, hence both
    // checks.
    if (error != std::errc() || end == first || end == last || *end != '-' || pid <= 0) {
        return 0;
    }
    return pid;
}

}  // namespace

TempPath::TempPath(const std::filesystem::path& target) {
    static std::atomic<unsigned long> counter{0};
    _path = target.parent_path() / (prefix_of(target) + std::to_string(platform::current_pid()) +
                                    "-" + std::to_string(++counter));
}

TempPath::TempPath(TempPath&& other) noexcept : _path(std::move(other._path)) {
    // A moved-from path may still hold its text, and then both destructors would remove the file.
    other._path.clear();
}

TempPath::~TempPath() {
    if (!_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove(_path, ignored);
    }
}

void remove_stale_temporaries(const std::filesystem::path& target) noexcept {
    try {
        const std::string prefix = prefix_of(target);
        std::error_code error;
        const auto folder = target.parent_path().empty() ? "." : target.parent_path();
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const pid_t owner = owner_of(entry.path().filename().string(), prefix);
            // A live owner may still be writing, so its files stay, as do our own.
            if (owner != 0 && owner != platform::current_pid() &&
                !platform::process_exists(owner)) {
                std::filesystem::remove(entry.path(), error);
            }
        }
    } catch (...) {
        // Tidying up is a courtesy; it never stops a download.
    }
}

}  // namespace tarvelo::core
