/*
 * Turns the outcome of a child run into a MediaResult. During the run note() remembers the latest
 * meaningful log line; afterwards finish() may show it through failure_text() and settles the
 * reservation. stopped_early() serves jobs of several runs, where an intermediate run ends the job
 * only if it did not succeed.
 */
#include "core/media/ffmpeg_job.h"

#include "core/media/ffmpeg_progress.h"
#include "support/text.h"

namespace tarvelo::core::media {

FfmpegRun::FfmpegRun(std::string name, std::vector<std::string> argv,
                     std::optional<std::chrono::milliseconds> time_limit) {
    spec.name = std::move(name);
    spec.argv = std::move(argv);
    spec.merge_stderr = true;
    spec.time_limit = time_limit;
    spec.on_line = [this](const jobs::JobLine& line) { note(line.text); };
}

void FfmpegRun::note(std::string_view line) {
    line = support::stripped(line);
    if (!line.empty() && !is_progress_line(line)) {
        _last_line = line;
    }
}

std::string FfmpegRun::failure_text(const jobs::JobOutcome& outcome,
                                    std::string_view fallback) const {
    // Only in these two cases does ffmpeg's last line likely explain the end. After a time limit
    // or a failed start it would be unrelated or absent, so the runner's sentence is used.
    const bool ran_and_failed = outcome.failure == jobs::JobFailure::exit_code ||
                                outcome.failure == jobs::JobFailure::signal;
    if (!ran_and_failed) {
        return outcome.message;
    }
    return _last_line.empty() ? std::string(fallback) : _last_line;
}

MediaResult FfmpegRun::finish(const jobs::JobOutcome& outcome, ReservedOutput output,
                              std::string_view fallback) const {
    if (outcome.cancelled()) {
        output.discard();
        return {.end = MediaResult::End::cancelled};
    }
    if (!outcome.done()) {
        output.discard();
        return {.end = MediaResult::End::failed, .message = failure_text(outcome, fallback)};
    }
    // Exit code 0 is not yet success: commit() can still throw, and then its text becomes the
    // failure message and the reservation is discarded.
    try {
        output.commit();
    } catch (const std::exception& error) {
        output.discard();
        return {.end = MediaResult::End::failed, .message = error.what()};
    }
    return {.end = MediaResult::End::done, .output = output.path()};
}

std::optional<MediaResult> stopped_early(const jobs::JobOutcome& outcome, std::string message) {
    if (outcome.cancelled()) {
        return MediaResult{.end = MediaResult::End::cancelled};
    }
    if (!outcome.done()) {
        return MediaResult{.end = MediaResult::End::failed, .message = std::move(message)};
    }
    return std::nullopt;
}

}  // namespace tarvelo::core::media
