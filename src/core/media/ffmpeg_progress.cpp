/*
 * Converts ffmpeg's output lines into rising whole percents. feed() looks for a length while none
 * is known, then measures out_time against it, and rise_to() drops repeats and backward steps.
 * is_progress_line() separately tells key=value lines from log text.
 */
#include "core/media/ffmpeg_progress.h"

#include <algorithm>
#include <cmath>

#include "core/media/time_text.h"
#include "support/text.h"

namespace tarvelo::core::media {

ProgressStep ConversionProgress::feed(std::string_view line) {
    line = support::stripped(line);
    ProgressStep step;
    if (line.empty()) {
        return step;
    }
    if (_duration <= 0 && line.find("Duration:") != std::string_view::npos) {
        if (const auto found = find_duration(line); found && *found > 0) {
            _duration = *found;
            step.became_determinate = true;
        }
    }
    // Without a length there is nothing to divide by, so even progress=end reports no percent.
    if (_duration <= 0) {
        return step;
    }
    constexpr std::string_view OUT_TIME = "out_time=";
    if (line.starts_with(OUT_TIME)) {
        if (const auto seconds = parse_clock_time(line.substr(OUT_TIME.size()))) {
            // At 30.5 of 80 seconds the share is 38.125 and 38 is reported. The clamp holds times
            // before the start or past the stated length within 0 to 100.
            const double share = std::clamp(*seconds / _duration * 100, 0.0, 100.0);
            step.percent = rise_to(static_cast<int>(std::floor(share)));
        }
    } else if (line == "progress=end") {
        step.percent = rise_to(100);
    }
    return step;
}

std::optional<int> ConversionProgress::rise_to(int percent) {
    // The last percent starts at -1, so a first 0 still counts as a rise.
    if (percent <= _last_percent) {
        return std::nullopt;
    }
    _last_percent = percent;
    return percent;
}

bool is_progress_line(std::string_view line) {
    line = support::stripped(line);
    const auto equals = line.find('=');
    if (equals == 0 || equals == std::string_view::npos) {
        return false;
    }
    // "frame=12" matches, but a log line with a space or capital letter before its first "=" does
    // not.
    return std::all_of(
        line.begin(), line.begin() + static_cast<std::ptrdiff_t>(equals),
        [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

}  // namespace tarvelo::core::media
