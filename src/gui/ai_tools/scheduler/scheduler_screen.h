#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/scheduler/scheduler.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen.h"
#include "gui/frame/screen_host.h"
#include "tk/interp.h"
#include "tk/var.h"

namespace tarvelo::gui {

class AiToolsScreen;

// The scheduler sub-tool: the form of one scheduled download, Add and Clear, and the
// list of scheduled downloads with a coloured dot per record.
//
// The schedule itself lives from the window's construction on: the first check runs in
// the constructor and then every timing().period by a Tk timer, whether or not the screen
// is ever shown; its widgets are built the first time it is shown. Tk thread only.
class SchedulerScreen : public Screen {
  public:
    SchedulerScreen(AiToolsScreen& section, core::DownloadStarter start,
                    core::SchedulerTiming timing = {});
    // Cancels the scheduled downloads still running.
    ~SchedulerScreen() override;

    std::string build(const std::string& parent) override { return _build_ai_scheduler(parent); }
    // "N scheduled downloads" while any runs.
    std::optional<std::string> busy() const override;
    // Cancels every running scheduled download: no yt-dlp outlives the program.
    void stop() override;

    // The screen's outer frame, unpacked.
    std::string _build_ai_scheduler(const std::string& parent);
    // Adds a pending record from the form, or says on the status line why not.
    void _ai_sched_add();
    void _ai_sched_remove(std::size_t idx);
    void _ai_sched_clear();
    // Redraws the list area from the schedule; nothing before the screen is built.
    void _ai_sched_render_queue();
    // Starts the due records and arms the next check.
    void _ai_sched_check();

    core::Scheduler& scheduler() noexcept { return _scheduler; }

    // The form's six fields; null until the screen is built.
    std::unique_ptr<tk::Var> _ai_sched_url;
    std::unique_ptr<tk::Var> _ai_sched_date;
    std::unique_ptr<tk::Var> _ai_sched_time;
    std::unique_ptr<tk::Var> _ai_sched_repeat;
    std::unique_ptr<tk::Var> _ai_sched_format;
    std::unique_ptr<tk::Var> _ai_sched_out_dir;
    // The frame the rows are drawn in, inside a canvas that scrolls.
    std::string _ai_sched_queue_frame;
    std::string _ai_sched_canvas;
    std::optional<tk::TimerId> _ai_sched_timer;

  private:
    void build_form(const std::string& inner);
    void build_choices(const std::string& inner);
    void build_output(const std::string& inner);
    void build_buttons(const std::string& inner);
    void build_list(const std::string& inner);
    void draw_row(std::size_t idx, const core::ScheduledDownload& item);

    AiToolsScreen& _section;
    ScreenHost& _host;
    tk::Interp& _interp;
    std::string _frame;
    LifetimeToken _alive;  // the wheel's area checks it
    core::Scheduler _scheduler;
};

}  // namespace tarvelo::gui
