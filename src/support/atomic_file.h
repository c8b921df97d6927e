#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvelo::support {

// Replaces `path` with `content` as a whole: the bytes go to a temporary file in the
// same folder, are flushed to disk, and the temporary file is renamed over the target.
// A failure at any step throws std::runtime_error, removes the temporary file, and
// leaves the old target untouched. When `path` is a symbolic link its final target is
// replaced, in the target's folder, and the link stays.
void write_file_atomically(const std::filesystem::path& path, std::string_view content);

// Puts the finished file `staged` (in the target's folder) in place of `target` in one
// step: flushed to disk first, so a crash after the rename cannot leave a renamed file
// without its content; given `mode` when set; then renamed over the target, which is
// never missing meanwhile. Throws std::runtime_error naming the target; `staged` is
// then left to its owner to remove. Every file the program replaces whole goes
// through here.
void replace_atomically(const std::filesystem::path& staged, const std::filesystem::path& target,
                        std::optional<std::filesystem::perms> mode = std::nullopt);

// Renames `path` (a damaged file the program is about to replace, or whatever else is
// in its place) to "<path>.bad-<local time>", with "-2", "-3", ... after the time when
// that name is taken: an earlier copy is never overwritten. A link's final target is
// what is moved aside. Returns the new name; throws
// std::runtime_error when the rename fails.
std::filesystem::path keep_aside(const std::filesystem::path& path);

}  // namespace tarvelo::support
