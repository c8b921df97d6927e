#pragma once

#include <filesystem>
#include <string_view>

namespace tarvelo::support {

// Replaces `path` with `content` as a whole: the bytes go to a temporary file in the
// same folder, are flushed to disk, and the temporary file is renamed over the target.
// A failure at any step throws std::runtime_error, removes the temporary file, and
// leaves the old target untouched.
void write_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace tarvelo::support
