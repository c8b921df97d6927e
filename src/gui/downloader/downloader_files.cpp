#include <algorithm>

#include "core/constants.h"
#include "gui/downloader/downloader.h"

namespace tarvelo::gui {
namespace fs = std::filesystem;

namespace {

bool present(const std::optional<fs::path>& file) {
    std::error_code ignored;
    return file && !file->empty() && fs::exists(*file, ignored);
}

// True when `file` lies in `folder` or below it, both read through their links.
bool inside(const fs::path& file, const fs::path& folder) {
    std::error_code dir_error;
    std::error_code file_error;
    const fs::path dir = fs::weakly_canonical(folder, dir_error);
    const fs::path real = fs::weakly_canonical(file.parent_path(), file_error);
    if (dir_error || file_error || folder.empty()) {
        return false;
    }
    const auto mismatch = std::mismatch(dir.begin(), dir.end(), real.begin(), real.end());
    return mismatch.first == dir.end();
}

}  // namespace

void DownloaderScreen::_open_file(DownloadSlot& slot) {
    if (!present(slot.last_file)) {
        return;
    }
    try {
        _kit._open_path(*slot.last_file);
    } catch (const std::exception&) {
        // A file the desktop cannot open is not reported.
    }
}

void DownloaderScreen::_open_folder(DownloadSlot& slot) {
    fs::path folder;
    try {
        folder = slot.last_file && !slot.last_file->empty() ? slot.last_file->parent_path()
                                                            : download_folder();
    } catch (const std::exception&) {
        return;  // the default download folder cannot be made: nothing to open
    }
    std::error_code ignored;
    if (!fs::is_directory(folder, ignored)) {
        return;
    }
    try {
        _kit._open_path(folder);
    } catch (const std::exception&) {
        // As for files, a failure to open is not reported.
    }
}

void DownloaderScreen::_delete_file(DownloadSlot& slot) {
    if (!present(slot.last_file) || slot._last_file_guessed) {
        return;
    }
    const fs::path file = *slot.last_file;
    std::error_code error;
    // Only what this slot downloaded is removed: a plain file in its download folder.
    if (!fs::is_regular_file(fs::symlink_status(file, error)) || !inside(file, slot._last_dir)) {
        show_error("Only a downloaded file inside the download folder can be deleted.");
        return;
    }
    const std::string question = _host.t("delete_confirm") + "\n\n" + file.filename().string();
    if (!_host.dialogs.ask_yes_no(core::APP_NAME_PRO, question)) {
        return;
    }
    if (!fs::remove(file, error) || error) {
        show_error(error ? error.message() : "The file is no longer there.");
        return;
    }
    _interp.call({"pack", "forget", slot.result_frame});
    _host.show_status(_host.t("file_deleted"), "success");
}

}  // namespace tarvelo::gui
