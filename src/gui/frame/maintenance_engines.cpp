/*
 * Binds the engines' free functions to the callables that AppMaintenance uses. The configuration
 * given here is captured by value in the lambdas that need it, so an engine stays usable after the
 * caller's object is gone, and later changes to that object do not reach it.
 */
#include "gui/frame/maintenance_engines.h"

#include "core/tools/tool_lookup.h"
#include "core/tools/tools_dir.h"
#include "core/tools/ytdlp_update.h"
#include "core/updater/handover.h"
#include "platform/folders.h"

namespace tarvelo::gui {

// The two presence checks, the stamp and the version check take no configuration, so a `config`
// made for tests steers only the installing and updating calls.
ToolsEngine tool_provisioning(core::ToolsConfig config) {
    return {
        .is_ffmpeg_available = [] { return core::is_ffmpeg_available(); },
        .is_ytdlp_managed_copy_present = [] { return core::is_ytdlp_managed_copy_present(); },
        .install_all_missing =
            [config](const core::ToolCallbacks& callbacks) {
                core::install_all_missing(callbacks, config);
            },
        .auto_update_ytdlp =
            [config](const core::ToolCallbacks& callbacks) {
                core::auto_update_ytdlp(callbacks, config);
            },
        .update_ytdlp =
            [config](const core::ToolCallbacks& callbacks) {
                core::update_ytdlp(callbacks, config);
            },
        .mark_ytdlp_updated = [] { core::mark_ytdlp_updated(); },
        .check_dependencies = [] { return core::check_dependencies(); },
    };
}

// One set of options serves checking, staging and launching, so the three steps of an update agree
// with each other.
UpdateEngine self_update_engine(core::UpdaterOptions options) {
    return {
        .check_for_update =
            [options](core::UpdateFound on_done, core::UpdateFailed on_error) {
                // Nothing waits for the check: its worker reports through the callbacks.
                (void)core::check_for_update(std::move(on_done), std::move(on_error), options);
            },
        .check_for_update_blocking = [options] { return core::check_for_update_blocking(options); },
        .download_and_stage_update =
            [options](const core::UpdateInfo& info, const core::StageProgressFn& on_progress) {
                return core::download_and_stage_update(info, on_progress, options);
            },
        .launch_self_update_and_exit =
            [options](const std::filesystem::path& stage_dir) {
                return core::launch_self_update_and_exit(stage_dir, options);
            },
        .self_update_build = options.self_update,
        .executable = options.executable.value_or(platform::executable_path()),
    };
}

}  // namespace tarvelo::gui
