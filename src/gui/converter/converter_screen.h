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

// The converter section: one media file into another video container, an audio file or
// its sound track, in one ffmpeg run with a percentage bar. Tk thread only; the probe
// and the run are on workers whose results come back by posts.
class ConverterScreen : public Screen {
  public:
    explicit ConverterScreen(ScreenHost& host) : _host(host) {}
    ~ConverterScreen() override;

    std::string build(const std::string& parent) override {
        return _build_converter_section(parent);
    }
    // "conversion" while one runs.
    std::optional<std::string> busy() const override;
    // Ends a running conversion; its partial output is removed.
    void stop() override;

    std::string _build_converter_section(const std::string& parent);
    // The mode buttons' command: the mode's formats, and which fields apply.
    void _conv_update_format_options();
    void _conv_browse_output();
    void _conv_select_file();
    void _conv_start();

    std::unique_ptr<tk::Var> _conv_file_var;
    std::optional<std::filesystem::path> _conv_file_path;
    // Seconds; 0 while not known. Written on the Tk thread only.
    double _conv_duration_total = 0;
    std::unique_ptr<tk::Var> _conv_info_var;
    std::unique_ptr<tk::Var> _conv_mode;
    std::unique_ptr<tk::Var> _conv_format_var;
    std::string _conv_format_combo;
    std::unique_ptr<tk::Var> _conv_res_var;
    std::string _conv_res_combo;
    std::unique_ptr<tk::Var> _conv_br_var;
    std::string _conv_br_combo;
    std::unique_ptr<tk::Var> _conv_out_dir;
    std::unique_ptr<tk::Var> _conv_progress_var;
    ToolAction _conv_action;  // the convert button and the progress bar
    // A run is under way.
    bool _conv_converting() const noexcept { return _tool_run.running(); }

    // Probes whose outcome is still to come (for tests).
    int probes_running() const noexcept { return _probe.running(); }

  private:
    void show_probe(const std::optional<core::media::MediaInfo>& info);
    void begin_determinate();
    void set_progress(int percent);
    void finish(const core::media::MediaResult& result);

    ScreenHost& _host;
    std::string _section;
    LifetimeToken _alive;  // whatever a worker posts checks it
    FileProbe _probe{_host.interp, _alive.watch()};
    ToolRun _tool_run{_host.interp, _alive.watch()};
};

}  // namespace tarvelo::gui
