#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/downloader/limits.h"
#include "core/downloader/records.h"
#include "core/jobs/child_job.h"
#include "core/jobs/progress.h"
#include "core/tools/ytdlp_update.h"

namespace tarvelo::core {

class Settings;

// The callbacks run on the task's worker thread; the screens post them on.
// Progress comes as records: stage "starting_download", "retry_updating_ytdlp" (percent
// 0) and "completed" (percent 100) from the engine, and "downloading" with yt-dlp's
// figures for each of its progress lines.
using ProgressCallback = jobs::ProgressFn;
using CompleteCallback = std::function<void(const DownloadResult& result)>;
using ErrorCallback = std::function<void(const std::string& message)>;
// The probe's answer, nullopt when it gave none (the download goes on without it).
using InfoCallback = std::function<void(const std::optional<VideoInfo>& info)>;

// What one download is, named as the callers pass it.
struct DownloadRequest {
    std::string url;
    std::optional<FormatSpec> format_spec;
    // Empty: the download_folder setting, else the default download folder.
    std::filesystem::path output_dir;
    ProgressCallback on_progress;
    CompleteCallback on_complete;
    ErrorCallback on_error;
    // When set, start() first probes the link and hands its answer here, then downloads.
    InfoCallback on_info{};
};

struct DownloadTaskOptions {
    DownloadTaskLimits limits;
    // Brings yt-dlp up to date before the one retry; true when it did. Blocks.
    std::function<bool()> refresh_ytdlp = [] { return update_ytdlp_blocking(); };
};

// One download of one link into one folder in one format, on a worker thread of its
// own. It ends in exactly one of: on_complete with the result, on_error with a user
// message, or silence after cancel(); a callback that throws is followed by the
// generic error message. yt-dlp runs as a child in a process group of its own; after
// a failure that looks like an outdated yt-dlp, yt-dlp is refreshed and the download
// tried once more.
//
// Threads: get_info() blocks its caller (a worker of the caller's); start() returns
// at once; cancel() is safe from any thread at any time and never waits on the
// worker. The worker keeps the task alive until it ends, so a caller may drop its
// pointer at any time.
class DownloadTask : public std::enable_shared_from_this<DownloadTask> {
  public:
    // Reads the download_folder setting only when the request names no folder; the
    // default download folder is made when it is needed (throws when it cannot be).
    static std::shared_ptr<DownloadTask> create(DownloadRequest request, const Settings& settings,
                                                DownloadTaskOptions options = {});
    DownloadTask(const DownloadTask&) = delete;
    DownloadTask& operator=(const DownloadTask&) = delete;
    ~DownloadTask();

    // Asks yt-dlp for the link's information without downloading (at most
    // limits.probe, then yt-dlp is killed). Keeps and returns it; nullopt when no
    // usable answer came or the task was cancelled. A cancel ends a running probe, so
    // nobody waits on the answer of a download that is no longer wanted. Never throws.
    std::optional<VideoInfo> get_info();

    // Starts the task's worker: the probe when the request has on_info, then the
    // download. Later calls do nothing.
    void start();

    // Ends the running yt-dlp with everything it started; no later run starts. The
    // worker checks the flag right before every callback, so after a cancel at most a
    // callback that was already under way can still arrive.
    void cancel() noexcept { _control.cancel(); }
    bool cancelled() const noexcept { return _control.cancelled(); }

    // Waits until the worker has ended (at once when it was never started). For the
    // owner's thread; not from a callback.
    void join();

    const std::string& url() const { return _url; }
    const std::optional<FormatSpec>& format_spec() const { return _format_spec; }
    const std::filesystem::path& output_dir() const { return _output_dir; }
    // The last successful probe's answer.
    std::optional<VideoInfo> info() const;
    // The finished file, once the download has succeeded.
    std::optional<std::filesystem::path> output_file() const;

  private:
    DownloadTask(DownloadRequest request, std::filesystem::path output_dir,
                 DownloadTaskOptions options);

    void _download() noexcept;
    void _download_inner();
    void _probe_first();
    RunResult _run_ytdlp_once(const std::vector<std::string>& cmd);
    void _finish(const std::vector<std::string>& cmd, const RunResult& run,
                 const std::set<std::filesystem::path>& names_before);
    void _complete(const std::filesystem::path& file, bool guessed);
    DownloadResult _make_result(const std::filesystem::path& file) const;
    void _report_progress(const jobs::Progress& progress);
    void _report_stage(const char* stage, double percent);
    void _report_error(const std::string& message);

    const std::string _url;
    const std::optional<FormatSpec> _format_spec;
    const std::filesystem::path _output_dir;
    const ProgressCallback _on_progress;
    const CompleteCallback _on_complete;
    const ErrorCallback _on_error;
    const InfoCallback _on_info;
    const DownloadTaskOptions _options;

    // Every yt-dlp of this task (probe, download, the retry) runs under it.
    jobs::JobControl _control;

    mutable std::mutex _result_mutex;  // guards _info and _output_file
    std::optional<VideoInfo> _info;
    std::optional<std::filesystem::path> _output_file;

    std::atomic<bool> _started{false};
    std::thread _thread;
};

}  // namespace tarvelo::core
