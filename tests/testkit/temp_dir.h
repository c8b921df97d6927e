#pragma once

#include <filesystem>
#include <string>

#include "platform/folders.h"

namespace tarvelo::testkit {

// A fresh private folder, removed with its content when the object goes, also when
// the test fails; `dir / "name"` names a file in it.
class TempDir : public platform::TempDir {
  public:
    explicit TempDir(const std::string& prefix = "tarvelo-test") : platform::TempDir(prefix) {}

    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path() / name;
    }
};

}  // namespace tarvelo::testkit
