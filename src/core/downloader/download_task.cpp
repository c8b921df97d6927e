#include "core/downloader/download_task.h"

#include <cerrno>
#include <deque>

#include "core/downloader/text.h"
#include "support/utf8.h"
#include "core/downloader/ytdlp_command.h"
#include "core/downloader/ytdlp_output.h"
#include "core/folders.h"
#include "core/settings.h"
#include "support/child.h"
#include "support/exception_text.h"

namespace tarvelo::core {
namespace {

constexpr std::size_t KEPT_LINES = 60;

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
        const std::string chosen = settings.get_text("download_folder", "");
        output_dir = chosen.empty() ? get_default_download_dir() : std::filesystem::path(chosen);
    }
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
      _options(std::move(options)) {}

DownloadTask::~DownloadTask() {
    // The worker holds the task, so the last owner is either the worker itself, at its
    // very end, or another thread after the worker has let go.
    if (_thread.joinable()) {
        if (_thread.get_id() == std::this_thread::get_id()) {
            _thread.detach();
        } else {
            _thread.join();
        }
    }
}

void DownloadTask::start() {
    if (_started.exchange(true)) {
        return;
    }
    _thread = std::thread([self = shared_from_this()] { self->_download(); });
}

void DownloadTask::cancel() noexcept {
    _cancelled = true;
    std::lock_guard lock(_mutex);
    if (_process) {
        _process->terminate();
    }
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

std::shared_ptr<support::Child> DownloadTask::_spawn_cancellable(
    const support::ChildOptions& options) {
    auto child = std::make_shared<support::Child>(support::Child::spawn(options));
    {
        std::lock_guard lock(_mutex);
        _process = child;
    }
    // A cancel that came before the child was stored found nothing to end.
    if (cancelled()) {
        child->terminate();
    }
    return child;
}

void DownloadTask::_forget_child(const std::shared_ptr<support::Child>& child) {
    std::lock_guard lock(_mutex);
    if (_process == child) {
        _process.reset();  // the child has been reaped; nothing is left to end
    }
}

RunResult DownloadTask::_run_ytdlp_once(const std::vector<std::string>& cmd) {
    std::shared_ptr<support::Child> child;
    try {
        support::ChildOptions options;
        options.argv = cmd;
        options.merge_stderr = true;
        options.environment = {YTDLP_UTF8};
        options.kill_grace = _options.limits.kill_grace;
        child = _spawn_cancellable(options);
    } catch (...) {
        RunResult result;
        result.exception = failure_of(std::current_exception());
        return result;
    }
    RunResult result = _read_run(*child);
    _forget_child(child);
    return result;
}

// Reads the child's lines to the end. After a cancel or an unreadable line the child's
// group is told to end and the rest of its output is skipped, but the reading goes
// on until the group is gone and reaped, so nothing of it outlives the run.
RunResult DownloadTask::_read_run(support::Child& child) {
    std::deque<std::string> kept;
    RunResult result;
    bool cancelled_at_line = false;
    std::optional<RunFailure> failure;
    const auto on_line = [&](std::string_view raw, support::Stream) {
        if (cancelled_at_line || failure) {
            return;
        }
        if (cancelled()) {
            cancelled_at_line = true;
            return child.terminate();
        }
        if (!support::is_valid_utf8(raw)) {
            failure = RunFailure{RunFailureKind::undecodable_output, "InvalidUtf8Output",
                                 "yt-dlp wrote a line that is not UTF-8."};
            return child.terminate();
        }
        const std::string_view line = stripped(raw);
        if (line.empty()) {
            return;
        }
        kept.emplace_back(line);
        if (kept.size() > KEPT_LINES) {
            kept.pop_front();
        }
        if (auto progress = parse_progress(line)) {
            try {
                _report_progress(progress->percent, progress->text);
            } catch (...) {
                failure = failure_of(std::current_exception());
                return child.terminate();
            }
        }
        if (auto named = named_file(line)) {
            if (named->fresh_download) {
                result.downloaded_files.push_back(named->path);
            }
            result.output_file = std::move(named->path);
        }
    };
    support::ChildExit exit;
    try {
        exit = child.read_lines(on_line);
    } catch (...) {
        failure = failure_of(std::current_exception());
    }
    if (cancelled_at_line || failure) {
        RunResult stopped;
        stopped.cancelled = cancelled_at_line;
        stopped.exception = std::move(failure);
        return stopped;
    }
    if (exit.exit_code) {
        result.returncode = exit.exit_code;
    } else if (exit.signal) {
        result.returncode = -*exit.signal;
    }
    result.output_lines.assign(kept.begin(), kept.end());
    result.cancelled = cancelled();
    return result;
}

}  // namespace tarvelo::core
