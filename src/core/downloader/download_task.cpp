/*
 * Manages the life of a download task and runs yt-dlp once on its behalf. create settles the
 * output folder and start launches a single worker thread, which holds a shared pointer to the
 * task until it is done. _run_ytdlp_once runs the child under _control, reads its lines as they
 * arrive and boils the outcome down to a RunResult. The probe's answer and the finished path are
 * shared with other threads, so their getters return copies made under _result_mutex.
 */
#include "core/downloader/download_task.h"

#include <cerrno>

#include "core/downloader/ytdlp_command.h"
#include "core/downloader/ytdlp_output.h"
#include "core/folders.h"
#include "core/settings.h"
#include "support/child.h"
#include "support/exception_text.h"
#include "support/text.h"

namespace tarvelo::core {
namespace {

// Length of the output tail kept from a run, from which error messages and log entries are later
// made.
constexpr std::size_t KEPT_LINES = 60;

// Rethrows the stored exception to sort it by type. The kind selects the user's message, while the
// name and text keep the detail for the log: a SpawnError with EACCES becomes access_denied, one
// with ENOMEM system_error.
RunFailure failure_of(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const support::ProgramNotFound& e) {
        return {RunFailureKind::not_found, "ProgramNotFound", e.what()};
    } catch (const support::SpawnError& e) {
        if (e.error_code() == EACCES || e.error_code() == EPERM) {
            return {RunFailureKind::access_denied, "PermissionDenied", e.what()};
        }
        return {RunFailureKind::system_error, "SpawnError", e.what()};
    } catch (...) {
        const auto text = support::describe_exception(std::current_exception());
        return {RunFailureKind::other, text.type_name, text.message};
    }
}

}  // namespace

std::shared_ptr<DownloadTask> DownloadTask::create(DownloadRequest request,
                                                   const Settings& settings,
                                                   DownloadTaskOptions options) {
    std::filesystem::path output_dir = request.output_dir;
    if (output_dir.empty()) {
        output_dir = get_download_dir(settings);
    }
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<DownloadTask>(
        new DownloadTask(std::move(request), std::move(output_dir), std::move(options)));
}

DownloadTask::DownloadTask(DownloadRequest request, std::filesystem::path output_dir,
                           DownloadTaskOptions options)
    : _url(std::move(request.url)),
      _format_spec(std::move(request.format_spec)),
      _output_dir(std::move(output_dir)),
      _on_progress(std::move(request.on_progress)),
      _on_complete(std::move(request.on_complete)),
      _on_error(std::move(request.on_error)),
      _on_info(std::move(request.on_info)),
      _options(std::move(options)) {}

DownloadTask::~DownloadTask() {
    // The worker holds the task, so the last owner is either the worker itself, at its
    // very end, or another thread after the worker has let go.
    if (_thread.joinable()) {
        // A thread cannot join itself; the attempt would throw out of the destructor and end the
        // program.
        if (_thread.get_id() == std::this_thread::get_id()) {
            _thread.detach();
        } else {
            _thread.join();
        }
    }
}

void DownloadTask::start() {
    // The exchange lets exactly one caller through, even when several threads call start at once.
    if (_started.exchange(true)) {
        return;
    }
    _thread = std::thread([self = shared_from_this()] { self->_download(); });
}

void DownloadTask::join() {
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) {
        _thread.join();
    }
}

std::optional<VideoInfo> DownloadTask::info() const {
    std::lock_guard lock(_result_mutex);
    return _info;
}

std::optional<std::filesystem::path> DownloadTask::output_file() const {
    std::lock_guard lock(_result_mutex);
    return _output_file;
}

RunResult DownloadTask::_run_ytdlp_once(const std::vector<std::string>& cmd) {
    RunResult result;
    jobs::ChildJobSpec spec = ytdlp_job(cmd);
    // Error lines arrive in the same stream as the rest, so they reach the tail that failure
    // messages are drawn from.
    spec.merge_stderr = true;
    spec.tail_lines = KEPT_LINES;
    spec.kill_grace = _options.limits.kill_grace;
    spec.on_line = [&](const jobs::JobLine& raw) {
        if (cancelled()) {
            return;  // the runner is ending the child
        }
        const std::string_view line = support::stripped(raw.text);
        if (line.empty()) {
            return;
        }
        if (auto progress = parse_progress(line)) {
            _report_progress(*progress);
        }
        if (auto named = named_file(line)) {
            if (named->fresh_download) {
                result.downloaded_files.push_back(named->path);
            }
            // The last file named wins, so a converted file replaces the source named before it.
            // The path is moved only here, after the list above has taken its copy.
            result.output_file = std::move(named->path);
        }
    };
    const jobs::JobOutcome outcome = jobs::run_child_job(spec, _control);
    if (outcome.cancelled() || outcome.error) {
        // A fresh result drops the files gathered so far, so nobody acts on a run that broke off.
        // When a cancel and an error come together, the cancel counts and no exception is passed
        // on.
        RunResult stopped;
        stopped.cancelled = outcome.cancelled();
        if (outcome.error && !outcome.cancelled()) {
            stopped.exception = failure_of(outcome.error);
        }
        return stopped;
    }
    if (outcome.exit_code) {
        result.returncode = outcome.exit_code;
    } else if (outcome.signal) {
        // A child ended by signal 9 gives -9, which the callers' test against 0 treats as a
        // failure.
        result.returncode = -*outcome.signal;
    }
    for (const auto& line : outcome.tail) {
        result.output_lines.emplace_back(support::stripped(line));
    }
    // A cancel can also arrive after the child has ended by itself, so the flag is read once more.
    result.cancelled = cancelled();
    return result;
}

}  // namespace tarvelo::core
