#pragma once

#include <filesystem>
#include <string>

namespace tarvelo::testkit {

// A fresh private folder under $TMPDIR (or /tmp), removed with its content when the
// object goes, also when the test fails.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "tarvelo-test");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return _path / name;
    }

  private:
    std::filesystem::path _path;
};

}  // namespace tarvelo::testkit
