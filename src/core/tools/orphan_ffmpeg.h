#pragma once

#include <filesystem>
#include <vector>

namespace tarvelo::core {

// Ends (SIGKILL) the ffmpeg processes an earlier run of the program left behind. A
// process counts only when all of these hold: its executable is one of
// `own_ffmpeg_paths` (compared after resolving links, also when that file has been
// replaced since); it belongs to our user; its environment carries the instance
// marker of a run that has ended. Anything in doubt is left alone: another program's
// ffmpeg, another running instance's recording, a process without a readable marker.
// Reads /proc only, so it ends quickly; never throws.
void kill_orphaned_ffmpeg(const std::vector<std::filesystem::path>& own_ffmpeg_paths) noexcept;

}  // namespace tarvelo::core
