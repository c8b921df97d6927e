#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// How far a job has come, as one typed record from the parser that reads a tool's
// output to the screen that shows it. Engines never send formatted progress lines:
// the screen turns the record into its texts once (format_figures, and its
// translation of `stage`).
namespace tarvelo::core::jobs {

struct Progress {
    // What the job is doing: a text key ("downloading", "starting_download",
    // "updating_ytdlp") or, for the tool installs, their fixed English text
    // ("Downloading yt-dlp...").
    std::string stage{};
    // 0 to 100 as the tool counts it; none while unknown.
    std::optional<double> percent{};
    std::optional<std::uint64_t> bytes_done{};
    std::optional<std::uint64_t> bytes_total{};
    std::optional<double> speed{};  // bytes per second
    std::optional<std::chrono::seconds> eta{};

    bool operator==(const Progress&) const = default;
};

using ProgressFn = std::function<void(const Progress& progress)>;

// The stage of a running transfer whose figures the record holds.
inline constexpr const char* STAGE_DOWNLOADING = "downloading";

// "2.10MiB/s": binary units, two decimals (yt-dlp's own layout).
std::string format_speed(double bytes_per_second);
// "00:12" below an hour, "1:02:03" from an hour on.
std::string format_eta(std::chrono::seconds eta);
// "45.3% - 2.10MiB/s - ETA 00:12": the percent with one decimal, then the speed and
// the time left when known. Empty without a percent.
std::string format_figures(const Progress& progress);

}  // namespace tarvelo::core::jobs
