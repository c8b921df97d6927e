#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/updater/update_info.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/maintenance.h"
#include "gui/frame/maintenance_engines.h"
#include "gui/update/update_banner.h"
#include "gui/update/update_window.h"
#include "tk/interp.h"

namespace tarvelo::gui {

class TarveloApp;

// Ends the process at once with `status`, as the hand-over needs: no closing steps, no
// static destructors under running workers.
[[noreturn]] void leave_process(int status);

struct MaintenanceOptions {
    ToolsEngine tools = tool_provisioning();
    UpdateEngine updates = self_update_engine();
    // How long the success of an installation stays on the status line.
    std::chrono::milliseconds installed_text_time{5000};
    // How long the hand-over waits for stopped downloads and recordings to end; the
    // updater waits longer for this process.
    std::chrono::milliseconds work_end_limit{10000};
    // Runs after the hand-over has destroyed the window; tests put a hook here.
    std::function<void(int status)> exit_process = leave_process;
};

// The window's tools check, yt-dlp refresh, update checks, update banner and update
// window. Tk thread only; the engines' workers reach it only through posts, which are
// dropped once it is gone.
class AppMaintenance : public Maintenance {
  public:
    explicit AppMaintenance(TarveloApp& app, MaintenanceOptions options = {});
    ~AppMaintenance() override;

    void check_deps() override { _check_deps(); }
    void auto_check_updates() override { _auto_check_updates(); }
    void check_updates() override { _check_updates(); }
    void update_ytdlp() override { _update_ytdlp(); }

    // Installs a missing tool with the download buttons held back; with both present,
    // checks their versions on a worker, then refreshes yt-dlp silently.
    void _check_deps();
    void _finish(bool success);
    void _auto_update_ytdlp();
    // The menu's refresh, each step on the status line.
    void _update_ytdlp();

    // The silent check shows only the banner; the manual one always ends in an answer.
    void _auto_check_updates();
    void _check_updates();
    void _update_check_done(const std::optional<core::UpdateInfo>& info, bool manual);
    void _update_check_failed(const std::string& detail);

    // Shows `info` in the banner and keeps it for the banner's button.
    void _show_update_banner(const core::UpdateInfo& info);
    // Asks, and on a yes opens the update window; asks nothing while an update runs.
    void _start_update_flow(const core::UpdateInfo& info);

    // Opens the update window and stages `info` on a worker; the window then hands over
    // to the updater, or says why it did not.
    void _run_update(const core::UpdateInfo& info);
    void finish_staged(const std::filesystem::path& stage_dir);
    void finish_error(const std::string& err);

    // Set from the update window's opening until its end.
    bool update_in_progress() const noexcept { return _update_window != nullptr; }
    UpdateWindow* update_window() const noexcept { return _update_window.get(); }
    // Null until the first newer version is shown.
    const UpdateBanner* banner() const noexcept { return _banner.get(); }

  private:
    JobReporter reporter() const;
    void show_status(const std::string& text, const std::string& level);
    // Every slot's Download button, until one fails.
    void set_download_buttons(const char* state);
    void close_update_window() noexcept;
    // Once the stopped work has ended, or at `deadline`: destroys the window and ends
    // the process.
    void leave_when_work_ended(std::chrono::steady_clock::time_point deadline);
    // A one-shot timer that goes with this object.
    void after(std::chrono::milliseconds delay, std::function<void()> fn);
    // The box that says why a staged update was not installed.
    std::string dev_mode_text() const;

    TarveloApp& _app;
    MaintenanceOptions _options;
    std::unique_ptr<UpdateBanner> _banner;
    std::unique_ptr<UpdateWindow> _update_window;
    std::set<tk::TimerId> _timers;
    LifetimeToken _alive;  // whatever a worker posts checks it
};

}  // namespace tarvelo::gui
