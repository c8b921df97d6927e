#pragma once

#include <optional>
#include <string_view>

// How far a conversion has come, read from ffmpeg's merged output: its log (whose
// "Duration:" line gives the length when nothing else did) and the key=value lines of
// "-progress pipe:1".
namespace tarvelo::core::media {

// What one line changed.
struct ProgressStep {
    // The length became known just now: the bar can turn determinate.
    bool became_determinate = false;
    // A new whole percent to show.
    std::optional<int> percent{};

    bool operator==(const ProgressStep&) const = default;
};

// Percentages of one run. They only rise, each whole percent is reported once (so a
// run reports about a hundred steps however much ffmpeg writes), and ffmpeg's
// "progress=end" completes them at 100.
class ConversionProgress {
  public:
    // `duration`: the input's length in seconds, 0 or less when unknown.
    explicit ConversionProgress(double duration) : _duration(duration) {}

    ProgressStep feed(std::string_view line);
    double duration() const noexcept { return _duration; }

  private:
    std::optional<int> rise_to(int percent);

    double _duration;
    int _last_percent = -1;
};

// A line of the "-progress" block ("out_time=...", "speed= 2.1x"): a lower-case key, "="
// and its value. Such lines say nothing about why ffmpeg failed.
bool is_progress_line(std::string_view line);

}  // namespace tarvelo::core::media
