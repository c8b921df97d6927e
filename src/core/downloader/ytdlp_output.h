#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/jobs/progress.h"

namespace tarvelo::core {

// Reads one of yt-dlp's "[download]  45.3% of ~ 10.00MiB at 2.10MiB/s ETA 00:12"
// lines (stripped) into a record of stage "downloading": the percent as yt-dlp wrote
// it (neither rounded nor clamped), the total and the bytes so far when it gives a
// size, the speed and the time left when it knows them ("Unknown" counts as none).
// Any other line, even one that holds a number and a percent sign in a title or file
// name, is no progress. Reads the line by hand: it may be very long.
std::optional<jobs::Progress> parse_progress(std::string_view line);

struct NamedFile {
    std::filesystem::path path;
    bool fresh_download;  // "[download] Destination:": this run fetched it anew
};

// The file a line of yt-dlp's says it wrote or found: a download's destination, a
// file already there, the merged, remuxed or extracted output, or one left as it was
// because it already had the wanted format. The last such line names the final file.
std::optional<NamedFile> named_file(std::string_view line);

}  // namespace tarvelo::core
