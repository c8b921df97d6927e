/*
 * Builds the ffmpeg argument lists for screen, audio and webcam recording, for encoding raw frames
 * from a pipe, and for joining a video with its sound. Order carries meaning throughout, because
 * ffmpeg applies options to the next file named: the global head comes first, then each input
 * behind its own options, then the filters and codecs, and the output last. The three capture
 * builders also ask for progress on stdout, the other two do not. Unknown quality and codec names
 * fall back to a default instead of failing.
 */
#include "core/recorder/capture_commands.h"

#include <algorithm>

namespace tarvelo::core {

namespace fs = std::filesystem;

namespace {

// "-y" overwrites an existing output; without it ffmpeg would ask or refuse. The log level leaves
// standard error to real errors.
const std::vector<std::string> COMMON_HEAD = {"-y", "-hide_banner", "-loglevel", "error"};

// A window's size is only known to the grabber, so the encoder's even size comes
// from a filter.
const char* const EVEN_CROP = "crop=trunc(iw/2)*2:trunc(ih/2)*2";

std::vector<std::string> head(const std::string& ffmpeg) {
    std::vector<std::string> cmd{ffmpeg};
    cmd.insert(cmd.end(), COMMON_HEAD.begin(), COMMON_HEAD.end());
    return cmd;
}

// A capture reports its progress on stdout, where RecordingTask learns from it whether
// anything reached the file.
std::vector<std::string> capture_head(const std::string& ffmpeg) {
    auto cmd = head(ffmpeg);
    cmd.insert(cmd.end(), {"-progress", "pipe:1"});
    return cmd;
}

void append(std::vector<std::string>& cmd, std::initializer_list<std::string> items) {
    cmd.insert(cmd.end(), items);
}

// The format has to stand before "-i", or ffmpeg would apply it to whatever file comes next.
void append_audio_input(std::vector<std::string>& cmd, const CaptureDevice& device) {
    append(cmd, {"-f", device.format, "-i", device.input});
}

// H.264 in yuv420p needs even sides, because its colour planes have half the width and height.
// 1081 gives 1080; 1080 stays.
int even_down(int value) {
    return value - value % 2;
}

std::string size_text(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// A rectangle in screen pixels. As region_box returns it, the sides are even and at least 2, while
// the position may be odd.
struct Box {
    int x, y, w, h;
};

// The part of the region that lies on the screen, with even sides; none when no
// picture of at least 2×2 pixels is left.
std::optional<Box> region_box(const CaptureSource& source, const CaptureScreen& screen) {
    if (!source.x || !source.y || !source.w || !source.h) {
        return std::nullopt;
    }
    // The region is cut at the screen edge, not moved: x = -10 with w = 101 gives left 0 and right
    // 91, so a width of 90. The sums are taken in long, which on 64-bit Linux is wide enough for
    // any two ints.
    long left = std::max(*source.x, 0);
    long top = std::max(*source.y, 0);
    long right = static_cast<long>(*source.x) + *source.w;
    long bottom = static_cast<long>(*source.y) + *source.h;
    // With no screen size given, the right and bottom edges stay as asked.
    if (screen.width > 0 && screen.height > 0) {
        right = std::min<long>(right, screen.width);
        bottom = std::min<long>(bottom, screen.height);
    }
    // A region wholly off the screen has a negative extent: x = 2000 on a screen 1920 wide gives
    // -80, raised to 0 and then turned down below.
    const int w = even_down(static_cast<int>(std::max(right - left, 0L)));
    const int h = even_down(static_cast<int>(std::max(bottom - top, 0L)));
    if (w < 2 || h < 2) {
        return std::nullopt;
    }
    return Box{static_cast<int>(left), static_cast<int>(top), w, h};
}

// Window mode without an id does not count, so such a source is recorded as the whole screen.
// x11grab_input_args and the crop in build_screen_record_cmd both rely on this one test and so
// agree.
bool is_window_capture(const std::optional<CaptureSource>& source) {
    return source && source->mode == "window" && source->window_id;
}

}  // namespace

// A lower CRF means better quality and a larger file, so the numbers fall as the names rise.
const std::map<std::string, int, std::less<>>& SCREEN_QUALITY_CRF() {
    static const std::map<std::string, int, std::less<>> table = {
        {"low", 30}, {"medium", 23}, {"high", 18}};
    return table;
}

// The functions take the bit rate in kbit/s: 192 becomes "192k". Wav ignores it, since PCM has a
// rate fixed by its sample format, sample rate and channels.
const std::map<std::string, AudioCodecArgs, std::less<>>& AUDIO_CODEC_ARGS() {
    static const std::map<std::string, AudioCodecArgs, std::less<>> table = {
        {"mp3",
         [](int bitrate) {
             return std::vector<std::string>{"-c:a", "libmp3lame", "-b:a",
                                             std::to_string(bitrate) + "k"};
         }},
        {"wav",
         [](int) {
             return std::vector<std::string>{"-c:a", "pcm_s16le"};
         }},
        {"aac",
         [](int bitrate) {
             return std::vector<std::string>{"-c:a", "aac", "-b:a", std::to_string(bitrate) + "k"};
         }},
    };
    return table;
}

// Has the same keys as AUDIO_CODEC_ARGS; a codec added there needs its extension here. Only aac
// differs from its key, as it goes into an MP4 container.
const std::map<std::string, std::string, std::less<>>& AUDIO_CODEC_EXT() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"mp3", "mp3"}, {"wav", "wav"}, {"aac", "m4a"}};
    return table;
}

// The "file:" prefix keeps a colon in a name from being read as the end of a protocol, and a name
// starting with "-" from being read as an option. A relative path is resolved against this
// process's working directory.
std::string ffmpeg_file_arg(const fs::path& path) {
    return "file:" + fs::absolute(path).lexically_normal().string();
}

std::vector<std::string> x11grab_input_args(int fps, const std::optional<CaptureSource>& source,
                                            const CaptureScreen& screen) {
    // The grabber leaves its rate to be measured, and the measuring reads up to 20 frames
    // (two seconds of a small window at 10 fps) before the first is encoded; a quit
    // request in that time ends ffmpeg with nothing written. The rate is given here.
    std::vector<std::string> args{
        "-f", "x11grab", "-framerate", std::to_string(fps), "-fpsprobesize", "0"};
    // No size is passed for a window, so the grabber takes the window's own and the crop filter
    // makes it even later.
    if (is_window_capture(source)) {
        append(args, {"-window_id", std::to_string(*source->window_id), "-i", screen.display});
        return args;
    }
    if (source && source->mode == "region") {
        // A region that leaves no usable box falls through to the whole screen instead of failing.
        // A box at 100,50 on display ":0" becomes ":0+100,50".
        if (const auto box = region_box(*source, screen)) {
            append(args,
                   {"-video_size", size_text(box->w, box->h), "-i",
                    screen.display + "+" + std::to_string(box->x) + "," + std::to_string(box->y)});
            return args;
        }
    }
    // An odd screen is trimmed here, 1367x769 to 1366x768. Without a usable size the option is
    // left out and the grabber decides.
    if (screen.width >= 2 && screen.height >= 2) {
        append(args, {"-video_size", size_text(even_down(screen.width), even_down(screen.height))});
    }
    append(args, {"-i", screen.display});
    return args;
}

std::vector<std::string> build_screen_record_cmd(const std::string& ffmpeg,
                                                 const fs::path& output_path,
                                                 const ScreenRecordOptions& options) {
    const auto& crf_table = SCREEN_QUALITY_CRF();
    const auto found = crf_table.find(options.quality);
    // An unknown quality name records at "high", CRF 18.
    const int crf = found != crf_table.end() ? found->second : crf_table.at("high");

    auto cmd = capture_head(ffmpeg);
    const auto grab = x11grab_input_args(options.fps, options.source, options.screen);
    cmd.insert(cmd.end(), grab.begin(), grab.end());
    // A device with an empty input counts as no audio. The same flag guards the input and the
    // codec options, so the two stay in step.
    const bool with_audio = options.audio_device && !options.audio_device->input.empty();
    if (with_audio) {
        append_audio_input(cmd, *options.audio_device);
    }
    // Whole-screen and region grabs given a size are already even, so the filter is kept for
    // windows.
    if (is_window_capture(options.source)) {
        append(cmd, {"-vf", EVEN_CROP});
    }
    append(cmd, {"-c:v", "libx264", "-preset", "ultrafast", "-crf", std::to_string(crf), "-pix_fmt",
                 "yuv420p"});
    if (with_audio) {
        append(cmd, {"-c:a", "aac", "-b:a", "160k"});
    }
    cmd.push_back(ffmpeg_file_arg(output_path));
    return cmd;
}

std::vector<std::string> build_audio_record_cmd(const std::string& ffmpeg,
                                                const fs::path& output_path,
                                                const CaptureDevice& device,
                                                const AudioRecordOptions& options) {
    const auto& codecs = AUDIO_CODEC_ARGS();
    const auto found = codecs.find(options.codec);
    // An unknown codec becomes mp3. The output path is used as given, so its extension has to suit
    // the codec that is really used.
    const auto& codec_args = found != codecs.end() ? found->second : codecs.at("mp3");

    auto cmd = capture_head(ffmpeg);
    append_audio_input(cmd, device);
    const auto codec = codec_args(options.bitrate);
    cmd.insert(cmd.end(), codec.begin(), codec.end());
    cmd.push_back(ffmpeg_file_arg(output_path));
    return cmd;
}

std::vector<std::string> build_webcam_record_cmd(const std::string& ffmpeg,
                                                 const fs::path& output_path,
                                                 const CaptureDevice& video_device,
                                                 const WebcamRecordOptions& options) {
    auto cmd = capture_head(ffmpeg);
    // Size and rate stand before the camera's "-i" because they are requests to the device; after
    // it they would apply to the next file instead.
    append(cmd, {"-f", video_device.format, "-video_size", options.resolution, "-framerate",
                 std::to_string(options.fps), "-i", video_device.input});
    const bool with_audio = options.audio_device && !options.audio_device->input.empty();
    if (with_audio) {
        append_audio_input(cmd, *options.audio_device);
    }
    // There is no crop here, so options.resolution must have even sides or the encoder refuses it.
    // Without "-crf", libx264 uses its own default quality.
    append(cmd, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (with_audio) {
        append(cmd, {"-c:a", "aac", "-b:a", "160k"});
    }
    cmd.push_back(ffmpeg_file_arg(output_path));
    return cmd;
}

std::vector<std::string> build_frame_pipe_cmd(const std::string& ffmpeg,
                                              const fs::path& output_path, int width, int height,
                                              int fps) {
    auto cmd = head(ffmpeg);
    // Raw video has no header, so the writer must send frames of exactly width * height * 3 bytes
    // in BGR order: 640x480 takes 921600. The first "-pix_fmt" describes that input, the second
    // sets the output. Odd sizes are allowed, since the crop trims 641x481 to 640x480.
    append(cmd,
           {"-f", "rawvideo", "-pix_fmt", "bgr24", "-video_size", size_text(width, height),
            "-framerate", std::to_string(fps), "-i", "pipe:0", "-vf", EVEN_CROP, "-c:v", "libx264",
            "-preset", "ultrafast", "-pix_fmt", "yuv420p", ffmpeg_file_arg(output_path)});
    return cmd;
}

std::vector<std::string> build_mux_cmd(const std::string& ffmpeg, const fs::path& video_path,
                                       const fs::path& audio_path, const fs::path& output_path,
                                       std::chrono::milliseconds audio_delay) {
    auto cmd = head(ffmpeg);
    // The picture is copied without encoding it again, so joining is quick and loses nothing. The
    // sound is encoded, which the delay filter needs.
    append(cmd,
           {"-i", ffmpeg_file_arg(video_path), "-i", ffmpeg_file_arg(audio_path), "-c:v", "copy"});
    // Silence goes in front of the sound when it has to start later: 250 ms gives
    // "adelay=250:all=1", where all=1 delays every channel and not just the first. Zero or a
    // negative delay adds no filter.
    if (audio_delay.count() > 0) {
        append(cmd, {"-af", "adelay=" + std::to_string(audio_delay.count()) + ":all=1"});
    }
    // "-shortest" ends the file with the shorter of the two streams, so a longer sound track does
    // not run on past the picture.
    append(cmd, {"-c:a", "aac", "-b:a", "160k", "-shortest", ffmpeg_file_arg(output_path)});
    return cmd;
}

}  // namespace tarvelo::core
