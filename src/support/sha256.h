#pragma once

#include <filesystem>
#include <string>

namespace tarvelo::support {

// The SHA-256 of the file's bytes as 64 lower-case hex digits. Reads the file in
// blocks; throws std::runtime_error when it cannot be read.
std::string sha256_file(const std::filesystem::path& path);

}  // namespace tarvelo::support
