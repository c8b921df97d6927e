#pragma once

#include <filesystem>

namespace tarvelo::core {

// A name beside `target` that no other download shares: the target's name, ".tmp-",
// our pid and a number unique in this process. Whatever lies under that name when the
// object goes is removed, so a file renamed into place in time is kept.
class TempPath {
  public:
    explicit TempPath(const std::filesystem::path& target);
    TempPath(TempPath&& other) noexcept;
    TempPath& operator=(TempPath&&) = delete;
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;
    ~TempPath();

    const std::filesystem::path& path() const noexcept { return _path; }

  private:
    std::filesystem::path _path;
};

// Removes what runs of the program that have ended left beside `target`: names
// made by TempPath with a pid that no longer runs, and files named after those.
// Failures are ignored.
void remove_stale_temporaries(const std::filesystem::path& target) noexcept;

}  // namespace tarvelo::core
