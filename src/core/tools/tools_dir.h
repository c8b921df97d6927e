#pragma once

#include <filesystem>

namespace tarvelo::core {

// `tools` in the program's data folder, created on every call; throws
// std::filesystem::filesystem_error when it cannot be made.
std::filesystem::path get_tools_dir();

// .ytdlp_update.json in the tools folder (created as get_tools_dir does).
std::filesystem::path get_update_record_path();

// Records now as the time of the last yt-dlp install or refresh. Throws only when
// the tools folder cannot be made; a stamp that cannot be written is ignored.
void mark_ytdlp_updated();

}  // namespace tarvelo::core
