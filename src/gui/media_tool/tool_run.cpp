/*
 * Carries one media run from the choice of its input to its end on a worker, with the results
 * handled on the Tk thread. start() gives each run a number that its reporter compares with
 * _number, so reports of an earlier run fall away. The end of a run arrives as a post that first
 * releases _job and then calls the caller's finish.
 */
#include "gui/media_tool/tool_run.h"

#include "core/media/media_probe.h"
#include "core/tools/tool_lookup.h"
#include "gui/media_tool/tool_card.h"

namespace tarvelo::gui {

namespace media = core::media;

std::optional<std::filesystem::path> choose_input(ScreenHost& host, const std::string& title,
                                                  const std::vector<tk::FileType>& types,
                                                  tk::Var& shown, tk::Var& info) {
    const auto chosen = host.dialogs.open_file({.title = title, .filetypes = types});
    if (!chosen || chosen->empty()) {
        return std::nullopt;
    }
    const std::filesystem::path path(*chosen);
    shown.set(media::shown_file_name(path));
    info.set("");
    return path;
}

RunStart prepare_run(const std::string& folder, const std::function<std::string(int n)>& name_for) {
    RunStart start;
    start.ffmpeg = core::get_ffmpeg_path();
    start.output =
        std::make_shared<media::ReservedOutput>(media::ReservedOutput::reserve(folder, name_for));
    return start;
}

ToolRun::~ToolRun() {
    // The worker's lambda holds this, so the object has to stay until the job has ended; a plain
    // cancel() would return too early.
    if (_job) {
        _job->cancel_and_wait();
    }
}

void ToolRun::start(std::string name, Body body, Finish finish) {
    const std::uint64_t number = ++_number;
    const JobReporter reporter(_interp, _owner, [this, number] { return number == _number; });
    _job = media::MediaJob::start(std::move(name),
                                  [this, reporter, body = std::move(body),
                                   finish = std::move(finish)](core::jobs::JobControl& control) {
                                      const media::MediaResult result = body(control, reporter);
                                      reporter.post([this, finish, result] {
                                          // Released before finish runs: a finish that calls
                                          // start() puts a new job into _job, which a later reset
                                          // would throw away.
                                          _job.reset();
                                          finish(result);
                                      });
                                  });
}

void ToolRun::stop() {
    if (_job) {
        _job->cancel();
    }
}

void show_failure(ScreenHost& host, tk::Var& progress, const std::string& error_text,
                  const std::string& message) {
    progress.set(failure_label(error_text, message));
    host.show_status(error_text, "error");
}

}  // namespace tarvelo::gui
