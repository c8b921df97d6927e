#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvelo::core {

class Settings;

// "PREFIX_YYYYmmdd_HHMMSS.EXT" for the local time `when`.
std::string timestamped_filename(
    std::string_view prefix, std::string_view ext,
    std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// A new recording file in the recordings folder, named by timestamped_filename. The
// file is created empty and exclusively, so two recordings begun within one second get
// two files: the second is named "PREFIX_YYYYmmdd_HHMMSS_2.EXT", and so on. The
// recording then writes over the empty file. Throws std::filesystem::filesystem_error
// when the folder cannot be made or no file can be created in it.
std::filesystem::path new_recording_path(const Settings& settings, std::string_view prefix,
                                         std::string_view ext);

}  // namespace tarvelo::core
