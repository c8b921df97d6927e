#pragma once

#include <filesystem>
#include <string>

namespace tarvelo::core {

class Settings;

// The folder of the program's own files, where `assets` lies. Creates nothing.
std::filesystem::path get_base_dir();

// The per-user data folder (settings, history, logs, caches), created on every call
// with mode 0700. Throws std::filesystem::filesystem_error when it cannot be made.
std::filesystem::path get_data_dir();

// `TarveloPro` in the user's download folder, created on every call; throws when it
// cannot be made.
std::filesystem::path get_default_download_dir();

// The default download folder for a screen's folder field, or "" when it cannot be made
// (logged): the screen still opens and asks for a folder when it is used.
std::string default_download_dir_or_empty();

// The folder downloads go to: the download_folder setting, or the default download
// folder when it is unset or empty (made then; throws when it cannot be).
std::filesystem::path get_download_dir(const Settings& settings);

// The `recordings_dir` setting when that folder can be made, else `Recordings` in
// the default download folder (created; throws when that fails).
std::filesystem::path get_recordings_dir(const Settings& settings);

}  // namespace tarvelo::core
