#pragma once

#include <filesystem>

namespace tarvelo::platform {

// True when `dir` is a folder (not a link to one) owned by the user running us, with
// its owner-write bit set, and one we may write in (no read-only mount). The bit
// counts even for root, whom the system lets write anywhere.
bool owned_and_writable(const std::filesystem::path& dir);

}  // namespace tarvelo::platform
