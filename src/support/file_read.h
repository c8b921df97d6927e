#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace tarvelo::support {

// Nothing is at the path.
class FileMissing : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The whole content of the regular file `path`, links followed. Throws FileMissing when
// nothing is there, std::runtime_error naming the file when it cannot be read, is no
// regular file (a folder; a pipe, which would block) or holds more than `max_bytes`.
std::string read_whole_file(const std::filesystem::path& path,
                            std::optional<std::uintmax_t> max_bytes = std::nullopt);

}  // namespace tarvelo::support
