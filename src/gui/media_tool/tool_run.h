#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/child_job.h"
#include "core/media/media_job.h"
#include "core/media/output_reservation.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen_host.h"
#include "tk/dialogs.h"
#include "tk/var.h"

// What the converter and the GIF maker share around a run: choosing the input, claiming
// the output, the one run at a time and how its end comes back. Tk thread only.
namespace tarvelo::gui {

// Asks the open-file dialog; a chosen file's name goes into `shown` and the info line is
// emptied. Nullopt when the dialog was cancelled.
std::optional<std::filesystem::path> choose_input(ScreenHost& host, const std::string& title,
                                                  const std::vector<tk::FileType>& types,
                                                  tk::Var& shown, tk::Var& info);

// What a run starts with: the ffmpeg to run and the claimed output.
struct RunStart {
    std::string ffmpeg;
    std::shared_ptr<core::media::ReservedOutput> output;
};
// Throws std::exception with a sentence for the user when the tools folder or the output
// folder fails.
RunStart prepare_run(const std::string& folder, const std::function<std::string(int n)>& name_for);

// One run at a time of a tool, on a worker of its own.
class ToolRun {
  public:
    // On the worker: the run itself; `post` brings its reports to the Tk thread.
    using Body = std::function<core::media::MediaResult(core::jobs::JobControl& control,
                                                        const JobReporter& post)>;
    // On the Tk thread, once, after running() has turned false.
    using Finish = std::function<void(const core::media::MediaResult& result)>;

    ToolRun(tk::Interp& interp, LifetimeWatch owner) : _interp(interp), _owner(owner) {}
    // Ends a run still going and waits until its child is reaped and its files removed.
    ~ToolRun();
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    bool running() const noexcept { return _job != nullptr; }
    void start(std::string name, Body body, Finish finish);
    // Ends the run; it finishes as cancelled.
    void stop();

  private:
    tk::Interp& _interp;
    LifetimeWatch _owner;
    std::shared_ptr<core::media::MediaJob> _job;
    std::uint64_t _number = 0;  // the current run's; reports of others are dropped
};

// The end of a failed run: the label shows the tool's error text, ": " and the message's
// start; the status line the error text alone.
void show_failure(ScreenHost& host, tk::Var& progress, const std::string& error_text,
                  const std::string& message);

}  // namespace tarvelo::gui
