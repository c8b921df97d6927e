/*
 * Works out where the program's files, user data, downloads and recordings go, asking the settings
 * first where the user can choose. Apart from the program's own folder and a chosen download
 * folder, each path goes through make_dirs before it is returned.
 */
#include "core/folders.h"

#include "core/constants.h"
#include "core/settings.h"
#include "core/settings_keys.h"
#include "platform/folders.h"
#include "support/log.h"

namespace tarvelo::core {

std::filesystem::path get_base_dir() {
    return platform::executable_dir();
}

std::filesystem::path get_data_dir() {
    const auto dir = platform::user_data_dir() / DATA_FOLDER_NAME;
    platform::make_dirs(dir);
    // Replace sets exactly the owner's read, write and search bits, so a folder that already had
    // wider rights is narrowed on each call.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return dir;
}

std::filesystem::path get_default_download_dir() {
    const auto dir = platform::user_download_dir() / DATA_FOLDER_NAME;
    platform::make_dirs(dir);
    return dir;
}

std::filesystem::path get_download_dir(const Settings& settings) {
    const std::string chosen = settings.get_text(keys::DOWNLOAD_FOLDER, "");
    // A chosen folder is returned as it stands, without being created here.
    return chosen.empty() ? get_default_download_dir() : std::filesystem::path(chosen);
}

std::filesystem::path get_recordings_dir(const Settings& settings) {
    const std::string chosen = settings.get_text(keys::RECORDINGS_DIR, "");
    if (!chosen.empty()) {
        try {
            platform::make_dirs(chosen);
            return chosen;
        } catch (const std::filesystem::filesystem_error&) {
            // A chosen folder that cannot be made falls back to the default silently.
        }
    }
    // Built on the default folder, even when the download_folder setting names another.
    const auto dir = get_default_download_dir() / "Recordings";
    platform::make_dirs(dir);
    return dir;
}

std::string default_download_dir_or_empty() {
    try {
        return get_default_download_dir().string();
    } catch (const std::exception& error) {
        support::Logger("folders").warn(std::string("no default download folder: ") + error.what());
        return {};
    }
}

}  // namespace tarvelo::core
