/*
 * Builds one ffmpeg command line from the settings and runs it on the calling thread.
 * mode_arguments picks filters and codecs, conversion_command sets them between input and output,
 * and run_conversion has ffmpeg write to the reservation's temporary path. While the child runs,
 * each line goes both to the run's failure note and to the percentage tracker that drives the
 * events. finish then commits or discards the reservation.
 */
#include "core/media/conversion.h"

#include <map>

#include "core/media/ffmpeg_job.h"
#include "core/media/ffmpeg_progress.h"
#include "core/media/media_probe.h"

namespace tarvelo::core::media {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Looked up by file extension. A format with no entry adds no codec options, which leaves the
// choice to ffmpeg's defaults for the output file.
const std::map<std::string, Args, std::less<>> VIDEO_CODECS{
    {"mp4", {"-c:v", "libx264", "-c:a", "aac"}},
    {"mkv", {"-c:v", "libx264", "-c:a", "aac"}},
    {"mov", {"-c:v", "libx264", "-c:a", "aac"}},
    {"webm", {"-c:v", "libvpx-vp9", "-c:a", "libopus"}},
    {"avi", {"-c:v", "mpeg4", "-c:a", "mp3"}},
};

// The audio encoder of each audio format, and whether it takes a bit rate.
struct AudioCodec {
    const char* encoder;
    bool takes_bitrate;
};
const std::map<std::string, AudioCodec, std::less<>> AUDIO_CODECS{
    {"mp3", {"libmp3lame", true}}, {"wav", {"pcm_s16le", false}}, {"aac", {"aac", true}},
    {"ogg", {"libvorbis", true}},  {"flac", {"flac", false}},
};

void append(Args& args, const Args& more) {
    args.insert(args.end(), more.begin(), more.end());
}

Args mode_arguments(const ConversionSettings& settings) {
    Args args;
    const std::string bitrate = settings.bitrate + "k";
    if (settings.mode == "video") {
        if (settings.resolution) {
            std::string size = *settings.resolution;
            // "1280x720" becomes scale=1280:720, the filter's width:height form. Only the first x
            // is replaced, and text without one passes through unchanged.
            if (const auto x = size.find('x'); x != std::string::npos) {
                size[x] = ':';
            }
            append(args, {"-vf", "scale=" + size});
        }
        append(args, {"-b:a", bitrate});
        if (const auto codecs = VIDEO_CODECS.find(settings.format); codecs != VIDEO_CODECS.end()) {
            append(args, codecs->second);
        }
        return args;
    }
    // Every mode other than "video" comes here. -vn drops the picture, so embedded cover art does
    // not end up in the audio file either.
    args.push_back("-vn");
    // "mp3" at "192" gives -vn -c:a libmp3lame -b:a 192k, while "flac" gives -vn -c:a flac with no
    // rate.
    if (const auto codec = AUDIO_CODECS.find(settings.format); codec != AUDIO_CODECS.end()) {
        append(args, {"-c:a", codec->second.encoder});
        if (codec->second.takes_bitrate) {
            append(args, {"-b:a", bitrate});
        }
    }
    return args;
}

}  // namespace

std::string converted_name(std::string_view base, std::string_view format, int n) {
    std::string name(base);
    name += "_converted";
    if (n > 0) {
        name += "_" + std::to_string(n);
    }
    return name + "." + std::string(format);
}

std::vector<std::string> conversion_command(const std::string& ffmpeg,
                                            const ConversionSettings& settings,
                                            const fs::path& input, const fs::path& output) {
    // Order matters: ffmpeg applies options to the next file named, so the whitelist must stand
    // before -i and the codec options after it. Without -y, ffmpeg would refuse an output that
    // already exists, since -nostdin keeps it from asking.
    Args args{ffmpeg, "-nostdin",          "-y", "-protocol_whitelist", LOCAL_PROTOCOLS,
              "-i",   file_argument(input)};
    append(args, mode_arguments(settings));
    append(args, {"-progress", "pipe:1", "-nostats", file_argument(output)});
    return args;
}

MediaResult run_conversion(const std::string& ffmpeg, const ConversionSettings& settings,
                           const fs::path& input, ReservedOutput output, double duration,
                           jobs::JobControl& control, const ConversionEvents& events) {
    ConversionProgress progress(duration);
    FfmpegRun run("ffmpeg", conversion_command(ffmpeg, settings, input, output.temporary()));
    // Replaces the handler set by the constructor, so it has to call note() itself or a failed run
    // would lose ffmpeg's own explanation. The captured references hold because run() returns only
    // after the child has ended.
    run.spec.on_line = [&](const jobs::JobLine& line) {
        run.note(line.text);
        const ProgressStep step = progress.feed(line.text);
        if (step.became_determinate && events.on_determinate) {
            events.on_determinate();
        }
        if (step.percent && events.on_percent) {
            events.on_percent(*step.percent);
        }
    };
    return run.finish(run.run(control), std::move(output), "Unknown error");
}

}  // namespace tarvelo::core::media
