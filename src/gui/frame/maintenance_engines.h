#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/tools/deps.h"
#include "core/tools/tool_callbacks.h"
#include "core/updater/feed.h"
#include "core/updater/options.h"
#include "core/updater/staging.h"

// What the window's tools and update checks use of the engines, as callables, so tests
// can script an engine's answers or point the real one at local servers.
namespace tarvelo::gui {

// Tool provisioning and the tools' version check. The tool operations start their
// workers and return at once; their callbacks come on those workers.
struct ToolsEngine {
    std::function<bool()> is_ffmpeg_available;
    std::function<bool()> is_ytdlp_managed_copy_present;
    std::function<void(const core::ToolCallbacks&)> install_all_missing;
    std::function<void(const core::ToolCallbacks&)> auto_update_ytdlp;
    std::function<void(const core::ToolCallbacks&)> update_ytdlp;
    std::function<void()> mark_ytdlp_updated;
    // Blocks for up to each tool's version-check limit: never on the Tk thread.
    std::function<std::vector<std::string>()> check_dependencies;
};

// The self-update engine. Everything but launch_self_update_and_exit blocks or works
// on a worker; see core/updater for each one's contract.
struct UpdateEngine {
    std::function<void(core::UpdateFound, core::UpdateFailed)> check_for_update;
    std::function<core::UpdateInfo()> check_for_update_blocking;
    std::function<std::filesystem::path(const core::UpdateInfo&, const core::StageProgressFn&)>
        download_and_stage_update;
    std::function<bool(const std::filesystem::path&)> launch_self_update_and_exit;
    // What the diagnosis of a refused hand-over names.
    bool self_update_build = false;
    std::filesystem::path executable;
};

ToolsEngine tool_provisioning(core::ToolsConfig config = {});
UpdateEngine self_update_engine(core::UpdaterOptions options = {});

}  // namespace tarvelo::gui
