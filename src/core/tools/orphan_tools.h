#pragma once

#include <filesystem>
#include <vector>

namespace tarvelo::core {

// Ends (SIGKILL) the tools (ffmpeg, yt-dlp) an earlier run of the program left
// behind. A process counts only when all of these hold: its executable, or for a
// script the file its interpreter runs, is one of `own_tool_paths` (compared after
// resolving links, also when that file has been replaced since); it belongs to our
// user; its environment carries the instance marker of a run that has ended. Anything
// in doubt is left alone: another program's tool, another running instance's
// recording or download, a process without a readable marker. Reads /proc only, so it
// ends quickly; never throws.
void kill_orphaned_tools(const std::vector<std::filesystem::path>& own_tool_paths) noexcept;

}  // namespace tarvelo::core
