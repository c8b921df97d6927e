/*
 * Drives one download on the worker thread, from the optional probe to the final callback.
 * _download wraps _download_inner, which checks the format and the folder, runs yt-dlp, perhaps
 * refreshes it and runs it once more, and passes the last result to _finish. _finish turns that
 * result into an error message or into a file for _complete, which stores the path and reports
 * success. The cancel flag is read again after slow steps and before callbacks, so a cancelled
 * task ends without a message.
 */
#include "core/downloader/download_task.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/downloader/failure_messages.h"
#include "core/downloader/platform_detect.h"
#include "core/downloader/ytdlp_command.h"
#include "core/tools/tool_lookup.h"
#include "platform/folders.h"
#include "support/exception_text.h"

namespace tarvelo::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view INVALID_FORMAT = "Invalid format";
constexpr std::string_view UNEXPECTED_FAILURE =
    "Ocurrió un error inesperado. Revisa el registro de diagnóstico para más información.";
constexpr std::string_view NO_FILE =
    "La descarga terminó sin crear ningún archivo. Revisa el registro de diagnóstico para más "
    "detalle.";

std::string folder_failure_message(const fs::path& folder) {
    return "No se pudo crear la carpeta de descargas " + folder.string() +
           ". Elige otra carpeta en Configuración.";
}

std::string start_failure_message(const RunFailure& failure) {
    switch (failure.kind) {
        case RunFailureKind::not_found:
            return "No se encontró yt-dlp. Reinstala el programa o pulsa 'Actualizar yt-dlp' en "
                   "Configuración.";
        case RunFailureKind::access_denied:
            return "Permiso denegado al ejecutar yt-dlp. Cierra otras instancias del programa e "
                   "intenta de nuevo.";
        case RunFailureKind::system_error:
            return "Error del sistema al ejecutar la descarga. Verifica tu conexión a internet e "
                   "intenta de nuevo.";
        default:
            return "Error inesperado: " + failure.kind_name +
                   ". Revisa el registro de diagnóstico para más detalle.";
    }
}

// Goes from the most specific message to the least: a known error first, then the reason found in
// the output, then a general text. An empty reason counts as none, so the message never ends in a
// bare colon.
std::string exit_failure_message(const std::vector<std::string>& output_lines) {
    if (auto known = classify_error(output_lines)) {
        return *known;
    }
    if (auto reason = extract_error_reason(output_lines); reason && !reason->empty()) {
        return "No se pudo descargar: " + *reason;
    }
    return "No se pudo descargar el video. Revisa el registro de diagnóstico para más detalle.";
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += (i == 0 ? "" : "\n") + lines[i];
    }
    return text;
}

bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The newest file of `dir` whose name ends in "." and `ext`; among equally new ones
// the first listed.
std::optional<fs::path> newest_with_extension(const fs::path& dir, const std::string& ext) {
    // The dot is part of the match, so "mp4" finds "a.mp4" but not "a.xmp4".
    const std::string suffix = "." + ext;
    std::optional<fs::path> newest;
    fs::file_time_type newest_time;
    // This listing throws when the folder cannot be read; _download catches that and reports the
    // general message.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(suffix) || !entry.is_regular_file()) {
            continue;
        }
        const auto time = entry.last_write_time();
        if (!newest || time > newest_time) {
            newest = entry.path();
            newest_time = time;
        }
    }
    return newest;
}

// The names in `dir` now; empty when it cannot be listed.
std::set<fs::path> names_in(const fs::path& dir) {
    std::set<fs::path> names;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        names.insert(it->path().filename());
    }
    return names;
}

// yt-dlp keeps an audio download's source file (see build_download_command); the
// ones this run fetched anew are ours to remove. yt-dlp's output is outside text, so
// only a file it named right inside the output folder that was not there before the
// run is removed: never the user's own files, never anything elsewhere.
void remove_intermediate_files(const RunResult& run, const fs::path& final_file,
                               const fs::path& output_dir, const std::set<fs::path>& names_before) {
    std::error_code error;
    // The folder is resolved through links once, so that it can be compared with the resolved
    // parent of each named file. If that fails, nothing is removed.
    const fs::path folder = fs::canonical(output_dir, error);
    if (error) {
        return;
    }
    for (const auto& path : run.downloaded_files) {
        // Only the parent is resolved, not the file itself: a link inside the folder is judged by
        // where the link lies, and removing it leaves its target alone.
        const fs::path parent =
            fs::weakly_canonical(fs::absolute(path, error).parent_path(), error);
        // Whatever is in doubt is kept. The second look at error comes after equivalent has set
        // it, so a failed comparison with the final file also skips the removal.
        if (error || parent != folder || !path.has_filename() ||
            names_before.contains(path.filename()) || fs::equivalent(path, final_file, error) ||
            error) {
            continue;
        }
        fs::remove(path, error);
    }
}

std::string upper(std::string text) {
    // toupper is undefined for negative values, which a plain char can hold in non-ASCII text,
    // hence the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

void DownloadTask::_report_progress(const jobs::Progress& progress) {
    if (_on_progress && !cancelled()) {
        _on_progress(progress);
    }
}

void DownloadTask::_report_stage(const char* stage, double percent) {
    _report_progress(jobs::Progress{.stage = stage, .percent = percent});
}

void DownloadTask::_report_error(const std::string& message) {
    if (_on_error && !cancelled()) {
        _on_error(message);
    }
}

// This is the body of the worker thread, where an escaping exception would end the program. A
// failure after a cancel is dropped without a log entry or message; otherwise it is logged before
// the callback runs, so the cause is on record even if the callback throws.
void DownloadTask::_download() noexcept {
    try {
        _download_inner();
    } catch (...) {
        if (cancelled()) {
            return;
        }
        const auto text = support::describe_exception(std::current_exception());
        log_download_debug({}, _url, std::nullopt, {},
                           RunFailure{RunFailureKind::other, text.type_name, text.message});
        try {
            _report_error(std::string(UNEXPECTED_FAILURE));
        } catch (...) {
            // An error callback that fails has had its one say.
        }
    }
}

// The probe's answer goes to the screen before the download starts, so the user
// sees the title while yt-dlp connects again.
void DownloadTask::_probe_first() {
    // An empty answer is passed on as well, so the receiver learns that the probe is over.
    const std::optional<VideoInfo> probed = get_info();
    if (_on_info && !cancelled()) {
        _on_info(probed);
    }
}

void DownloadTask::_download_inner() {
    if (cancelled()) {
        return;
    }
    if (_on_info) {
        _probe_first();
        if (cancelled()) {
            return;
        }
    }
    const std::string ytdlp = get_ytdlp_path();
    const std::string ffmpeg = get_ffmpeg_path();
    // _finish and _make_result read _format_spec without a check of their own and rely on this
    // one.
    if (!_format_spec || _format_spec->type.empty() || _format_spec->ext.empty()) {
        _report_error(std::string(INVALID_FORMAT));
        return;
    }
    try {
        platform::make_dirs(_output_dir);
    } catch (const std::filesystem::filesystem_error& error) {
        log_download_debug({}, _url, std::nullopt, {},
                           RunFailure{RunFailureKind::system_error, "FolderError", error.what()});
        _report_error(folder_failure_message(_output_dir));
        return;
    }
    std::vector<std::string> cmd =
        build_download_command(ytdlp, ffmpeg, _output_dir, *_format_spec, _url);

    // Taken before yt-dlp runs, or this download's own source files would look like the user's and
    // stay behind. The retry uses the same snapshot, so a file left by the first attempt still
    // counts as new.
    const std::set<fs::path> names_before = names_in(_output_dir);
    _report_stage("starting_download", 0);
    RunResult run = _run_ytdlp_once(cmd);
    if (run.cancelled || cancelled()) {
        return;
    }
    // A run that ended in an exception carries no output lines to judge, so it goes straight to
    // _finish.
    if (!run.exception && run.returncode != 0 && looks_like_outdated_ytdlp(run.output_lines)) {
        _report_stage("retry_updating_ytdlp", 0);
        // The answer is not looked at: the second attempt follows even when the refresh brought
        // nothing new.
        _options.refresh_ytdlp();
        if (cancelled()) {
            return;
        }
        // The path is looked up again in case the refresh changed which yt-dlp is found; the other
        // arguments stay as they were.
        cmd.front() = get_ytdlp_path();
        _report_stage("starting_download", 0);
        run = _run_ytdlp_once(cmd);
        if (run.cancelled || cancelled()) {
            return;
        }
    }
    _finish(cmd, run, names_before);
}

// Takes the result of the last attempt and checks it in a fixed order: exception, exit code, named
// file, folder search. An exception must come first because such a result has no exit code to go
// by.
void DownloadTask::_finish(const std::vector<std::string>& cmd, const RunResult& run,
                           const std::set<fs::path>& names_before) {
    if (run.exception) {
        log_download_debug(cmd, _url, std::nullopt, {}, run.exception);
        _report_error(start_failure_message(*run.exception));
        return;
    }
    const std::string tail = joined(run.output_lines);
    // An empty returncode also differs from 0, so a run with neither an exit code nor a signal
    // counts as failed.
    if (run.returncode != 0) {
        log_download_debug(cmd, _url, run.returncode, tail);
        _report_error(exit_failure_message(run.output_lines));
        return;
    }
    if (run.output_file) {
        // A named file that is missing means the download went wrong.
        if (!is_file(*run.output_file)) {
            log_download_debug(cmd, _url, run.returncode, tail);
            _report_error(std::string(NO_FILE));
            return;
        }
        // Source files go only after the final file is known to exist, so a failed conversion does
        // not cost the user both.
        remove_intermediate_files(run, *run.output_file, _output_dir, names_before);
        _complete(*run.output_file, /*guessed=*/false);
        return;
    }
    // Only when yt-dlp named no file is the folder searched.
    const auto newest = newest_with_extension(_output_dir, _format_spec->ext);
    if (!newest) {
        log_download_debug(cmd, _url, run.returncode, tail);
        _report_error(std::string(NO_FILE));
        return;
    }
    // The newest match need not come from this run, and guessed tells the receiver so.
    _complete(*newest, /*guessed=*/true);
}

void DownloadTask::_complete(const fs::path& file, bool guessed) {
    {
        // The lock covers just the assignment. The callbacks below may call output_file(), which
        // takes the same non-recursive mutex, and they already find the path there.
        std::lock_guard lock(_result_mutex);
        _output_file = file;
    }
    _report_stage("completed", 100);
    DownloadResult result = _make_result(file);
    result.guessed = guessed;
    if (_on_complete && !cancelled()) {
        _on_complete(result);
    }
}

DownloadResult DownloadTask::_make_result(const fs::path& file) const {
    std::error_code error;
    // On failure file_size returns the largest possible value, so the result uses 0 for both the
    // number and its text. An unreadable size does not fail the download.
    const auto size = fs::file_size(file, error);
    const auto probed = info();
    const auto platform = detect_platform(_url);
    // Without a label the extension stands in, in capitals: "mp3" is shown as "MP3".
    const auto& label = _format_spec->label;
    return DownloadResult{
        .file = file,
        .size = error ? 0 : size,
        .size_human = format_size(static_cast<double>(error ? 0 : size)),
        .format = label && !label->empty() ? *label : upper(_format_spec->ext),
        .title = probed ? probed->title : file.filename().string(),
        .thumbnail = probed ? probed->thumbnail : "",
        .url = _url,
        .platform = platform ? std::optional(platform->key) : std::nullopt,
    };
}

}  // namespace tarvelo::core
