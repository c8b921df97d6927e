#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::core {

// The SHA-256 that a GNU-style sums file gives for `file_name`, in lower case: a line
// of 64 hex digits, white space, an optional '*' (binary mode), then exactly that
// name ("yt-dlp_linux" is not "yt-dlp_linux.zip"). nullopt when no line names it.
std::optional<std::string> find_sha256(std::string_view sums, std::string_view file_name);

// The last segment of the address's path (query and fragment dropped): the name a
// release publishes the file's sum under.
std::string asset_name(std::string_view url);

}  // namespace tarvelo::core
