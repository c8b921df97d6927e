#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo::core {

// One capture device as the device scan lists it. The label is only ever shown; ffmpeg
// gets the format and the input, so a label never reaches ffmpeg's option parser.
struct CaptureDevice {
    std::string label;   // "Monitor of Null Output", "Integrated Camera"
    std::string format;  // ffmpeg's input format: "v4l2", "pulse", "alsa"
    std::string input;   // what follows "-i": "/dev/video0", "testsink.monitor", "hw:1,0"
    bool operator==(const CaptureDevice&) const = default;
};

// The X screen a screen recording grabs from.
struct CaptureScreen {
    std::string display = ":0";  // as DISPLAY names it
    int width = 0;               // 0 when unknown: the grabber then takes the whole screen
    int height = 0;
    bool operator==(const CaptureScreen&) const = default;
};

// What a screen recording captures. Mode "window" needs the window's id (from
// list_open_windows); mode "region" needs all four numbers. Anything else, and a
// region with nothing on screen, captures the whole screen.
struct CaptureSource {
    std::string mode = "fullscreen";  // "fullscreen", "window" or "region"
    std::string title;
    std::optional<std::uint64_t> window_id;
    std::optional<int> x;
    std::optional<int> y;
    std::optional<int> w;
    std::optional<int> h;
    bool operator==(const CaptureSource&) const = default;
};

// x264 rate factor by quality key: "low" 30, "medium" 23, "high" 18.
const std::map<std::string, int, std::less<>>& SCREEN_QUALITY_CRF();

// Output options of an audio codec key ("mp3", "wav", "aac") for a bit rate in kbit/s.
using AudioCodecArgs = std::function<std::vector<std::string>(int bitrate)>;
const std::map<std::string, AudioCodecArgs, std::less<>>& AUDIO_CODEC_ARGS();

// File extension by audio codec key: "mp3", "wav", "m4a".
const std::map<std::string, std::string, std::less<>>& AUDIO_CODEC_EXT();

struct ScreenRecordOptions {
    int fps = 30;
    std::string quality = "high";  // a key of SCREEN_QUALITY_CRF; others count as "high"
    std::optional<CaptureDevice> audio_device{};  // none: a silent recording
    std::optional<CaptureSource> source{};        // none: the whole screen
    CaptureScreen screen{};
};

struct AudioRecordOptions {
    std::string codec = "mp3";  // a key of AUDIO_CODEC_ARGS; others count as "mp3"
    int bitrate = 192;
};

struct WebcamRecordOptions {
    std::optional<CaptureDevice> audio_device{};
    std::string resolution = "1280x720";
    int fps = 30;
};

// The builders return ffmpeg's whole argument vector, program first and output last.
// Files (outputs and mux inputs) are passed as absolute "file:" paths, so a name that
// starts with "-" or holds ":" is never read as an option or a protocol. libx264 takes
// only even sizes: regions are clamped to the screen and rounded down to even, and a
// window, whose size the grabber reads at start, is cropped to even. The three capture
// builders ask ffmpeg for its progress report on stdout ("-progress pipe:1"), from which
// RecordingTask learns whether anything was recorded.
std::vector<std::string> build_screen_record_cmd(const std::string& ffmpeg,
                                                 const std::filesystem::path& output_path,
                                                 const ScreenRecordOptions& options = {});

std::vector<std::string> build_audio_record_cmd(const std::string& ffmpeg,
                                                const std::filesystem::path& output_path,
                                                const CaptureDevice& device,
                                                const AudioRecordOptions& options = {});

std::vector<std::string> build_webcam_record_cmd(const std::string& ffmpeg,
                                                 const std::filesystem::path& output_path,
                                                 const CaptureDevice& video_device,
                                                 const WebcamRecordOptions& options = {});

// Encodes raw BGR frames of `width` x `height` read from stdin as a video at `fps`
// frames per second (one frame per 1/fps s of the stream, so the writer paces them).
std::vector<std::string> build_frame_pipe_cmd(const std::string& ffmpeg,
                                              const std::filesystem::path& output_path, int width,
                                              int height, int fps);

// Copies the video, encodes the sound as AAC, and ends with the shorter input. A sound
// that began `audio_delay` after the video starts that much later in the output.
std::vector<std::string> build_mux_cmd(const std::string& ffmpeg,
                                       const std::filesystem::path& video_path,
                                       const std::filesystem::path& audio_path,
                                       const std::filesystem::path& output_path,
                                       std::chrono::milliseconds audio_delay = {});

// The x11grab input options for a source on a screen.
std::vector<std::string> x11grab_input_args(int fps, const std::optional<CaptureSource>& source,
                                            const CaptureScreen& screen);

// "file:" and the absolute form of `path`.
std::string ffmpeg_file_arg(const std::filesystem::path& path);

}  // namespace tarvelo::core
