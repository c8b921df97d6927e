#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/child.h"

namespace tarvelo::bench {

// The video frames ffprobe counts in a file; 0 when it cannot read it.
inline long frames_in(const std::filesystem::path& file) {
    support::ChildOptions options;
    options.argv = {"ffprobe",       "-v",
                    "error",         "-select_streams",
                    "v:0",           "-count_packets",
                    "-show_entries", "stream=nb_read_packets",
                    "-of",           "csv=p=0",
                    file.string()};
    const auto result = support::run(options);
    return result.exit.succeeded() ? std::atol(result.out.c_str()) : 0;
}

// The length of a file's stream ("v:0", "a:0") in seconds; 0 when unreadable.
inline double stream_seconds(const std::filesystem::path& file, const std::string& stream) {
    support::ChildOptions options;
    options.argv = {"ffprobe",         "-v",  "error",   "-select_streams", stream, "-show_entries",
                    "stream=duration", "-of", "csv=p=0", file.string()};
    const auto result = support::run(options);
    return result.exit.succeeded() ? std::atof(result.out.c_str()) : 0.0;
}

}  // namespace tarvelo::bench
