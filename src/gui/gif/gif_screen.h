#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/media/media_probe.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen.h"
#include "gui/frame/screen_host.h"
#include "gui/media_tool/file_probe.h"
#include "gui/media_tool/tool_card.h"
#include "gui/media_tool/tool_run.h"
#include "tk/var.h"

namespace tarvelo::gui {

// The GIF maker section: an animated GIF of a typed time range of a video, at a chosen
// frame rate and width. Tk thread only; the probe and the run are on workers whose
// results come back by posts.
class GifScreen : public Screen {
  public:
    explicit GifScreen(ScreenHost& host) : _host(host) {}
    ~GifScreen() override;

    std::string build(const std::string& parent) override { return _build_gif_section(parent); }
    // "GIF" while one is being made.
    std::optional<std::string> busy() const override;
    // Ends a running GIF; its partial output is removed.
    void stop() override;

    std::string _build_gif_section(const std::string& parent);
    void _gif_browse_output();
    void _gif_select_file();
    void _gif_start_generate();

    std::unique_ptr<tk::Var> _gif_file_var;
    std::optional<std::filesystem::path> _gif_file_path;
    std::unique_ptr<tk::Var> _gif_info_var;
    std::unique_ptr<tk::Var> _gif_start;
    std::unique_ptr<tk::Var> _gif_end;
    std::unique_ptr<tk::Var> _gif_fps;
    std::unique_ptr<tk::Var> _gif_width;
    std::unique_ptr<tk::Var> _gif_out_dir;
    std::unique_ptr<tk::Var> _gif_progress_var;
    ToolAction _gif_action;  // the generate button and the progress bar
    // A run is under way.
    bool _gif_generating() const noexcept { return _tool_run.running(); }

    // Probes whose outcome is still to come.
    int probes_running() const noexcept { return _probe.running(); }

  private:
    void show_probe(const std::optional<core::media::MediaInfo>& info);
    void finish(const core::media::MediaResult& result);

    ScreenHost& _host;
    std::string _section;
    LifetimeToken _alive;  // whatever a worker posts checks it
    FileProbe _probe{_host.interp, _alive.watch()};
    ToolRun _tool_run{_host.interp, _alive.watch()};
};

}  // namespace tarvelo::gui
