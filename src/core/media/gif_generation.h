#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/child_job.h"
#include "core/media/media_job.h"
#include "core/media/output_reservation.h"

// An animated GIF from a time range of a video, in two ffmpeg runs: one computes a
// palette for the range, one encodes the GIF with it.
namespace tarvelo::core::media {

inline const std::vector<std::string> GIF_FPS_OPTIONS{"5", "10", "12", "15", "20", "24"};
inline const std::vector<std::string> GIF_WIDTH_OPTIONS{"320", "480", "640", "800", "1024"};

struct GifSettings {
    double start = 0;  // seconds, 0 or more
    double end = 5;    // seconds, after start
    int fps = 12;
    int width = 480;  // the height keeps the aspect ratio
};

// The fields as typed, read in order: a refusal when they do not make a range.
struct GifFields {
    std::optional<GifSettings> settings{};
    // "Invalid parameters" or "End time must be > start time" when refused.
    std::string refusal{};
};
GifFields read_gif_fields(std::string_view start, std::string_view end, std::string_view fps,
                          std::string_view width);

// "<base>.gif" for n = 0, else "<base>_<n>.gif".
std::string gif_name(std::string_view base, int n);

// The end field a probed video suggests: its length, at most 5 seconds, with one
// decimal (an exact tie goes to the even tenth: 0.25 gives "0.2").
std::string suggested_end(double duration);

std::vector<std::string> palette_command(const std::string& ffmpeg, const GifSettings& settings,
                                         const std::filesystem::path& input,
                                         const std::filesystem::path& palette);
std::vector<std::string> gif_command(const std::string& ffmpeg, const GifSettings& settings,
                                     const std::filesystem::path& input,
                                     const std::filesystem::path& palette,
                                     const std::filesystem::path& output);

struct GifLimits {
    std::chrono::milliseconds palette{120'000};
    std::chrono::milliseconds gif{300'000};
};

// Makes the GIF into `output` (blocking: for the job's worker). The palette lives in a
// private temporary folder, removed whatever happens. Failed: ffmpeg's last line,
// "Palette generation failed" / "GIF creation failed" when it said nothing, or the
// reason it could not run or was stopped; the reservation is discarded then.
MediaResult make_gif(const std::string& ffmpeg, const GifSettings& settings,
                     const std::filesystem::path& input, ReservedOutput output,
                     jobs::JobControl& control, const GifLimits& limits = {});

}  // namespace tarvelo::core::media
