/*
 * Makes a GIF in two ffmpeg passes: the first draws a palette from the chosen range into a
 * temporary PNG, the second decodes that range again and maps its colours onto the palette. Both
 * commands share video_input and scale_filter, so the palette comes from the same frames that are
 * encoded. make_gif runs them under one control, so a cancel during the first also keeps the
 * second from starting. The text helpers check typed fields and suggest a name and an end time.
 */
#include "core/media/gif_generation.h"

#include "core/media/ffmpeg_job.h"
#include "core/media/media_probe.h"
#include "core/media/time_text.h"
#include "platform/folders.h"
#include "support/text.h"

namespace tarvelo::core::media {
namespace {

namespace fs = std::filesystem;

constexpr double LONGEST_SUGGESTED_END = 5.0;

// A height of -1 makes ffmpeg keep the aspect ratio. fps comes first so that dropped frames are
// not scaled; 10 and 480 give fps=10,scale=480:-1:flags=lanczos.
std::string scale_filter(const GifSettings& settings) {
    return "fps=" + std::to_string(settings.fps) + ",scale=" + std::to_string(settings.width) +
           ":-1:flags=lanczos";
}

// The range of the video: -ss and -t before its -i select the part that is decoded.
std::vector<std::string> video_input(const std::string& ffmpeg, const GifSettings& settings,
                                     const fs::path& input) {
    // -t takes a length, not an end position: a range from 2.5 to 6 seconds starts at 2.5 and
    // lasts 3.5.
    return {ffmpeg,
            "-nostdin",
            "-y",
            "-ss",
            seconds_argument(settings.start),
            "-t",
            seconds_argument(settings.end - settings.start),
            "-protocol_whitelist",
            LOCAL_PROTOCOLS,
            "-i",
            file_argument(input)};
}

// The error_code overload makes a missing file count as empty instead of throwing.
bool has_content(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return !error && size > 0;
}

}  // namespace

GifFields read_gif_fields(std::string_view start, std::string_view end, std::string_view fps,
                          std::string_view width) {
    const auto start_s = parse_decimal(start);
    const auto end_s = parse_decimal(end);
    const auto fps_n = parse_whole(fps);
    const auto width_n = parse_whole(width);
    // Must come before the comparison below, which dereferences the parsed values.
    if (!start_s || !end_s || !fps_n || !width_n) {
        return {.refusal = "Invalid parameters"};
    }
    // Equal times are refused too, so accepted settings give video_input a length above zero.
    if (*end_s <= *start_s) {
        return {.refusal = "End time must be > start time"};
    }
    return {.settings = GifSettings{*start_s, *end_s, *fps_n, *width_n}};
}

std::string gif_name(std::string_view base, int n) {
    return std::string(base) + (n > 0 ? "_" + std::to_string(n) : "") + ".gif";
}

// A 12-second video suggests 5.0, a 3-second one 3.0.
std::string suggested_end(double duration) {
    return support::one_decimal(std::min(duration, LONGEST_SUGGESTED_END));
}

std::vector<std::string> palette_command(const std::string& ffmpeg, const GifSettings& settings,
                                         const fs::path& input, const fs::path& palette) {
    auto args = video_input(ffmpeg, settings, input);
    args.insert(args.end(),
                {"-vf", scale_filter(settings) + ",palettegen", file_argument(palette)});
    return args;
}

std::vector<std::string> gif_command(const std::string& ffmpeg, const GifSettings& settings,
                                     const fs::path& input, const fs::path& palette,
                                     const fs::path& output) {
    auto args = video_input(ffmpeg, settings, input);
    // The video is input 0 and the palette input 1, hence [1:v]. The whitelist is repeated because
    // it applies only to the input that follows it.
    args.insert(args.end(),
                {"-protocol_whitelist", LOCAL_PROTOCOLS, "-i", file_argument(palette), "-lavfi",
                 scale_filter(settings) + " [x]; [x][1:v] paletteuse", file_argument(output)});
    return args;
}

MediaResult make_gif(const std::string& ffmpeg, const GifSettings& settings, const fs::path& input,
                     ReservedOutput output, jobs::JobControl& control, const GifLimits& limits) {
    // The optional lets the directory be created inside the try block yet outlive it: the palette
    // must stay on disk until the second run has read it.
    std::optional<platform::TempDir> palette_dir;
    try {
        palette_dir.emplace("tarvelo-gif");
    } catch (const std::exception& error) {
        return {.end = MediaResult::End::failed, .message = error.what()};
    }
    const fs::path palette = palette_dir->path() / "palette.png";

    // Each pass has its own time limit, so a slow palette takes nothing from the time allowed for
    // the GIF.
    FfmpegRun palette_run("ffmpeg", palette_command(ffmpeg, settings, input, palette),
                          limits.palette);
    const auto palette_outcome = palette_run.run(control);
    const std::string no_palette = "Palette generation failed";
    if (auto early =
            stopped_early(palette_outcome, palette_run.failure_text(palette_outcome, no_palette))) {
        return *early;
    }
    // A range past the end of the video leaves ffmpeg nothing to draw a palette from.
    if (!has_content(palette)) {
        // ffmpeg exited with 0 here, so there is no failure text from the outcome; its last log
        // line is the best available reason.
        const std::string& said = palette_run.last_line();
        return {.end = MediaResult::End::failed, .message = said.empty() ? no_palette : said};
    }

    FfmpegRun gif_run("ffmpeg", gif_command(ffmpeg, settings, input, palette, output.temporary()),
                      limits.gif);
    return gif_run.finish(gif_run.run(control), std::move(output), "GIF creation failed");
}

}  // namespace tarvelo::core::media
