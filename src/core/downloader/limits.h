#pragma once

#include <chrono>

namespace tarvelo::core {

// Every time limit of the download engine, in one place so tests can shrink them.
struct DownloadTaskLimits {
    // How long the information probe may take before yt-dlp is killed.
    std::chrono::milliseconds probe{45'000};
    // How long the dependency check waits for each tool's version answer.
    std::chrono::milliseconds version_check{10'000};
    // How long a cancelled download's process group has between SIGTERM and SIGKILL.
    std::chrono::milliseconds kill_grace{2'000};
};

}  // namespace tarvelo::core
