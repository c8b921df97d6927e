#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/child_job.h"
#include "core/media/media_job.h"
#include "core/media/output_reservation.h"

// One ffmpeg run of a media job, and how its outcome becomes the job's result.
namespace tarvelo::core::media {

// Construct, adjust `spec` (a line handler of one's own must call note()), run, finish.
// Its line handler refers to the object: it stays where it was made.
class FfmpegRun {
  public:
    FfmpegRun(std::string name, std::vector<std::string> argv,
              std::optional<std::chrono::milliseconds> time_limit = std::nullopt);
    FfmpegRun(const FfmpegRun&) = delete;
    FfmpegRun& operator=(const FfmpegRun&) = delete;

    // Both streams merged, as ffmpeg interleaves them; stdin is /dev/null.
    jobs::ChildJobSpec spec;

    // Keeps `line` as ffmpeg's last word unless it is blank or a progress line.
    void note(std::string_view line);
    const std::string& last_line() const noexcept { return _last_line; }

    jobs::JobOutcome run(jobs::JobControl& control) const {
        return jobs::run_child_job(spec, control);
    }

    // The line a failed run shows: ffmpeg's last word when it ran and failed (`fallback`
    // when it said nothing), else the runner's sentence (not found, past its limit).
    std::string failure_text(const jobs::JobOutcome& outcome, std::string_view fallback) const;

    // The job's result after this, its last run: on success the output is committed
    // (an empty or missing file is a failure), on failure and cancel it is discarded.
    MediaResult finish(const jobs::JobOutcome& outcome, ReservedOutput output,
                       std::string_view fallback) const;

  private:
    std::string _last_line;
};

// The result of a run that ended before a later one: nullopt when it went well.
std::optional<MediaResult> stopped_early(const jobs::JobOutcome& outcome, std::string message);

}  // namespace tarvelo::core::media
