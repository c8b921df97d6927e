#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/child_job.h"
#include "core/media/media_job.h"
#include "core/media/output_reservation.h"

// One conversion: a media file into another container, an audio file or its sound track,
// in one ffmpeg run.
namespace tarvelo::core::media {

inline const std::vector<std::string> CONVERTER_VIDEO_FORMATS{"mp4", "avi", "mkv", "mov", "webm"};
inline const std::vector<std::string> CONVERTER_AUDIO_FORMATS{"mp3", "wav", "aac", "ogg", "flac"};
// The first entry keeps the input's picture size; it reads the same in every language.
inline const std::vector<std::string> CONVERTER_RESOLUTIONS{
    "Mantener original", "3840x2160", "2560x1440", "1920x1080", "1280x720", "854x480", "640x360"};
inline const std::vector<std::string> CONVERTER_AUDIO_BITRATES{"64",  "96",  "128",
                                                               "192", "256", "320"};

struct ConversionSettings {
    // "video", "audio" or "extract"; the last two make the same audio file.
    std::string mode = "video";
    // A file extension without its dot; it picks the codecs.
    std::string format = "mp4";
    // "1280x720" scales the picture to exactly that; none keeps it. Video mode only.
    std::optional<std::string> resolution{};
    // The audio bit rate in kbit/s ("192").
    std::string bitrate = "192";
};

// "<base>_converted.<format>" for n = 0, else "<base>_converted_<n>.<format>".
std::string converted_name(std::string_view base, std::string_view format, int n);

// ffmpeg's command line: `input` converted into `output` with the progress block on
// stdout. Inputs are absolute "file:" paths read with local protocols only, and ffmpeg
// never reads the terminal.
std::vector<std::string> conversion_command(const std::string& ffmpeg,
                                            const ConversionSettings& settings,
                                            const std::filesystem::path& input,
                                            const std::filesystem::path& output);

// What a running conversion reports, on its worker.
struct ConversionEvents {
    // The length turned up in ffmpeg's log: percentages follow.
    std::function<void()> on_determinate{};
    // A new, higher whole percent.
    std::function<void(int percent)> on_percent{};
};

// Converts `input` into `output`'s temporary file and commits it (blocking: for the
// job's worker). `duration` is the input's known length in seconds, 0 when unknown.
// Failed: ffmpeg's last line of log, "Unknown error" when it wrote none, or the reason
// it could not run; the reservation is discarded then, and on a cancel.
MediaResult run_conversion(const std::string& ffmpeg, const ConversionSettings& settings,
                           const std::filesystem::path& input, ReservedOutput output,
                           double duration, jobs::JobControl& control,
                           const ConversionEvents& events);

}  // namespace tarvelo::core::media
