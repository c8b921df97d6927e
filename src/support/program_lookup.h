#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvelo::support {

// Finds an executable regular file called `name` (a bare name, no '/') in the folders
// of `search_path` (colon-separated, in order). Unlike a shell, empty and relative
// entries are skipped, so the current folder is never searched.
std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  std::string_view search_path);

// The same over this process's PATH, or the system's default path when PATH is unset.
std::optional<std::filesystem::path> find_program(std::string_view name);

}  // namespace tarvelo::support
