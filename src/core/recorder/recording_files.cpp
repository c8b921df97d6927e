/*
 * Names recording files by local time and reserves each name by creating the file empty.
 * new_recording_path builds one name, then tries numbered variants in the recordings folder until
 * a creation succeeds.
 */
#include "core/recorder/recording_files.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "core/folders.h"

namespace tarvelo::core {

namespace fs = std::filesystem;

namespace {

std::string local_time_text(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // localtime_r fills the caller's own struct, where localtime would share one buffer between
    // threads.
    localtime_r(&seconds, &local);
    char text[32];
    const auto length = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return std::string(text, length);
}

// True when the file was made here; false when a file of that name exists already.
bool create_exclusively(const fs::path& path) {
    // "x" fails when the file exists, so two callers can never be handed one name.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file != nullptr) {
        std::fclose(file);
        return true;
    }
    // Copied at once, because later library calls may overwrite errno.
    const int error = errno;
    if (error == EEXIST) {
        return false;
    }
    throw fs::filesystem_error("Could not create the recording file", path,
                               std::error_code(error, std::generic_category()));
}

}  // namespace

std::string timestamped_filename(std::string_view prefix, std::string_view ext,
                                 std::chrono::system_clock::time_point when) {
    std::string name(prefix);
    name += "_";
    name += local_time_text(when);
    name += ".";
    name += ext;
    return name;
}

fs::path new_recording_path(const Settings& settings, std::string_view prefix,
                            std::string_view ext) {
    const fs::path folder = get_recordings_dir(settings);
    const std::string name = timestamped_filename(prefix, ext);
    // Cuts the extension and its dot: "rec_YYYYmmdd_HHMMSS.mp4" has 23 characters, and 23 - 3 - 1
    // leaves the 19 before the dot.
    const std::string stem = name.substr(0, name.size() - ext.size() - 1);
    // Only a name already taken leads to another round; other creation errors throw, so an
    // unwritable folder cannot keep this loop running.
    for (int number = 1;; ++number) {
        const std::string candidate =
            number == 1 ? name : stem + "_" + std::to_string(number) + "." + std::string(ext);
        const fs::path path = folder / candidate;
        if (create_exclusively(path)) {
            return path;
        }
    }
}

}  // namespace tarvelo::core
