#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "build_config.h"

namespace tarvelo::core {

inline constexpr std::string_view APP_NAME_FREE = "Tarvelo";
inline constexpr std::string_view APP_NAME_PRO = "Tarvelo Pro";
inline constexpr std::string_view APP_VERSION = build_config::VERSION;
inline constexpr std::string_view UPDATE_SERVER = build_config::UPDATE_SERVER;

// Folder name of the program's per-user data and of its downloads.
inline constexpr std::string_view DATA_FOLDER_NAME = "TarveloPro";

struct Platform {
    std::string key;
    std::string name;
    // Lower-case host names, or a host name with a path, as the site's links write them.
    std::vector<std::string> patterns;
    std::string color;
};

// The supported sites, in the order detection tries them and screens list them.
const std::vector<Platform>& PLATFORMS();

struct VideoResolution {
    std::string key;
    std::string label;
    std::string height;
};

struct AudioBitrate {
    std::string key;
    std::string label;
    std::string bitrate;
};

// Quality choices of the download screen, from low to high.
const std::vector<VideoResolution>& VIDEO_RESOLUTIONS();
const std::vector<AudioBitrate>& AUDIO_BITRATES();

inline constexpr std::string_view DEFAULT_VIDEO_RESOLUTION = "1080";
inline constexpr std::string_view DEFAULT_AUDIO_BITRATE = "192";

}  // namespace tarvelo::core
