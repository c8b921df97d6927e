#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/fetch/download_file.h"
#include "core/updater/options.h"
#include "core/updater/update_info.h"

namespace tarvelo::core {

// The staging's progress as the update window reads it: one text per step.
using StageProgressFn = std::function<void(const std::string& text)>;

// `update` in the data folder, created when absent. Throws
// std::filesystem::filesystem_error when it cannot be made.
std::filesystem::path update_root_dir();

// Clears what an earlier update left, downloads the archive of `info` into
// `update.zip`, checks its size, that it is a ZIP, and its SHA-256 against the feed's,
// then extracts it into `staging` and deletes it. Returns the staged folder: `staging`,
// or its only entry when that is a folder. on_progress, when given, gets the download's
// texts ("Descargando actualización... 45%") and then "Instalando actualización...
// (i/n archivos)" for the first member, at most one member each 0.15 s, and the last.
// Blocks; callbacks come on the calling thread. Throws with a sentence: DownloadError
// when every channel failed, UpdateError for the archive, the platform's error for
// folders.
std::filesystem::path download_and_stage_update(const UpdateInfo& info,
                                                const StageProgressFn& on_progress = {},
                                                const UpdaterOptions& options = {});

}  // namespace tarvelo::core
