#include "core/downloader/ytdlp_command.h"

#include <stdexcept>

#include "core/downloader/platform_detect.h"

namespace tarvelo::core {

std::string video_selector(const std::string& q) {
    return "bestvideo[height<=" + q + "][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=" + q +
           "][ext=mp4]+bestaudio/bestvideo[height<=" + q +
           "]+bestaudio[ext=m4a]/bestvideo[height<=" + q + "]+bestaudio/best[height<=" + q +
           "]/best";
}

namespace {

void append(std::vector<std::string>& cmd, std::initializer_list<std::string> items) {
    cmd.insert(cmd.end(), items);
}

void append_format(std::vector<std::string>& cmd, const FormatSpec& spec) {
    if (spec.type == "audio") {
        append(cmd, {"-x", "--audio-format", spec.ext});
        if (spec.ext == "mp3") {
            if (spec.quality.empty()) {
                throw std::invalid_argument("The MP3 format has no bit rate.");
            }
            append(cmd, {"--audio-quality", spec.quality + "K"});
        } else if (spec.ext == "wav") {
            append(cmd, {"--audio-quality", "0"});
        }
        append(cmd, {"--keep-video"});
    } else if (spec.type == "video") {
        if (spec.quality.empty()) {
            throw std::invalid_argument("The video format has no maximum height.");
        }
        append(cmd, {"-f", video_selector(spec.quality), "--merge-output-format", "mp4",
                     "--remux-video", "mp4", "--postprocessor-args", "ffmpeg:-c:v copy -c:a aac"});
    }
}

}  // namespace

std::vector<std::string> ytdlp_retry_args() {
    return {"--socket-timeout", "30",          "--extractor-retries",   "5",
            "--retries",        "5",           "--fragment-retries",    "10",
            "--retry-sleep",    "linear=1::2", "--file-access-retries", "3"};
}

std::vector<std::string> build_download_command(const std::string& ytdlp, const std::string& ffmpeg,
                                                const std::filesystem::path& output_dir,
                                                const FormatSpec& spec, const std::string& url) {
    std::vector<std::string> cmd = {ytdlp, "--no-playlist", "--no-warnings", "--newline",
                                    "--progress"};
    const auto retries = ytdlp_retry_args();
    cmd.insert(cmd.end(), retries.begin(), retries.end());
    append(cmd, {"--trim-filenames", "100", "--windows-filenames"});
    if (const auto folder = std::filesystem::path(ffmpeg).parent_path(); !folder.empty()) {
        append(cmd, {"--ffmpeg-location", folder.string()});
    }
    append(cmd, {"-o", (output_dir / "%(title).100s.%(ext)s").string()});
    append_format(cmd, spec);
    append(cmd, {"--sleep-requests", "1", "--sleep-interval", "1", "--max-sleep-interval", "3"});
    if (const auto platform = detect_platform(url); platform && platform->key == "youtube") {
        append(cmd, {"--extractor-args", "youtube:player_client=default,android,ios"});
    }
    append(cmd, {"--", url});
    return cmd;
}

std::vector<std::string> build_probe_command(const std::string& ytdlp, const std::string& url) {
    return {ytdlp,
            "--dump-json",
            "--no-download",
            "--no-warnings",
            "--no-playlist",
            "--socket-timeout",
            "30",
            "--extractor-retries",
            "5",
            "--retry-sleep",
            "linear=1::2",
            "--",
            url};
}

}  // namespace tarvelo::core
