#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/fetch/temp_path.h"

namespace tarvelo::core {

// Copies the members of a tar.xz archive whose base name (what follows the last '/'
// or '\') is exactly one of `names` into files of our own under temporary names in
// `folder`, keyed by that name; of several members with one name the last wins.
// Only regular files count: folders, symbolic and hard links are skipped, and no path
// of the archive is recreated. Throws std::runtime_error when the archive cannot be
// read, a wanted member is larger than `size_cap` bytes, or a file cannot be written;
// the files made so far then go with the thrown-away result.
std::map<std::string, TempPath> extract_members(const std::filesystem::path& archive,
                                                const std::filesystem::path& folder,
                                                const std::vector<std::string>& names,
                                                std::uint64_t size_cap);

}  // namespace tarvelo::core
