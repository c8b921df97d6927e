#pragma once

#include <optional>
#include <string_view>

#include "core/downloader/records.h"

namespace tarvelo::core {

// Reads the probe's standard output: the JSON object on its first line. Nullopt when
// the output is not UTF-8, is empty, or its first line is not a JSON object.
std::optional<VideoInfo> parse_video_info(std::string_view output);

}  // namespace tarvelo::core
