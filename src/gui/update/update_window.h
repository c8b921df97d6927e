#pragma once

#include <string>

#include "core/updater/staging.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen_host.h"
#include "gui/update/update_progress.h"

namespace tarvelo::gui {

// The small modal window that follows a staging: the last progress text, a percentage
// (or the amount downloaded) and a bar. It holds the application's input grab and its
// close button does nothing, so it ends only when its owner closes it. Tk thread only,
// but for the progress sink.
class UpdateWindow {
  public:
    UpdateWindow(ScreenHost& host, const std::string& title);
    ~UpdateWindow();
    UpdateWindow(const UpdateWindow&) = delete;
    UpdateWindow& operator=(const UpdateWindow&) = delete;

    // For the staging's worker: reads each text in order, in the worker's own copy of the
    // reading, and hands the newest reading to the Tk thread. Texts that come faster than
    // the window draws only replace the one waiting. Call it from one thread.
    core::StageProgressFn progress_sink() const;

    // Shows one progress text and the reading it ended in.
    void _update(const std::string& msg, const UpdateProgressView& view);

    // Destroys the window, which releases the grab; a window already gone is fine.
    void close() noexcept;

    const std::string& path() const noexcept { return _win; }
    const std::string& progress_label() const noexcept { return _progress_label; }
    const std::string& pct_label() const noexcept { return _pct_label; }
    const std::string& bar() const noexcept { return _bar; }

  private:
    struct Shown {
        std::string msg;
        UpdateProgressView view;
    };

    ScreenHost& _host;
    std::string _win;
    std::string _progress_label;
    std::string _pct_label;
    std::string _bar;
    BarMode _bar_mode = BarMode::download;
    LifetimeToken _alive;  // the sink's reports check it
    LatestReportGate<Shown> _gate;
};

}  // namespace tarvelo::gui
