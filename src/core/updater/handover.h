#pragma once

#include <filesystem>

#include "core/updater/options.h"

namespace tarvelo::core {

inline constexpr const char* UPDATER_SCRIPT_NAME = "qlx_apply_update.sh";
inline constexpr const char* UPDATER_LOG_NAME = "qlx_update_log.txt";
// Set for the new version the script starts: the file it creates once its window shows.
inline constexpr const char* UPDATE_CONFIRM_VARIABLE = "TARVELO_UPDATE_CONFIRM";

// Whether this run may replace its own installation: a build made for it
// (options.self_update), installed in a folder that, like the folder above it, belongs
// to this user and is writable, and never in a system prefix.
bool can_self_update(const UpdaterOptions& options = {});

// Hands over to the updater script: false, with nothing written or started, when this
// run cannot update itself. Otherwise checks that the top of `stage_dir` holds a
// regular file TarveloPro* with its owner-execute bit, writes the script into a new
// private folder and starts it detached; true then means the caller must end the
// process at once. The script waits for the program to end, swaps the staged build in,
// starts it and puts the old one back when it does not confirm its start; its log
// qlx_update_log.txt stays in that folder. Throws UpdateError when no executable is
// staged, and the platform's error when the script cannot be written or started.
// Tk thread: it blocks only for that file work.
bool launch_self_update_and_exit(const std::filesystem::path& stage_dir,
                                 const UpdaterOptions& options = {});

// In the new version started by the script: tells the script the window shows, by
// creating the file that UPDATE_CONFIRM_VARIABLE names. Does nothing without it;
// never fails.
void confirm_update_start() noexcept;

}  // namespace tarvelo::core
