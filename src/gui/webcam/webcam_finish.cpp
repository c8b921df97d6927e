/*
 * Turns the temporaries of a stopped recording into its final file and reports how that went. A
 * missing or empty video ends in failure, with the empty files removed; otherwise the sound is
 * joined in through ffmpeg, and if that is not possible the video is renamed into place alone.
 * Temporaries with content are deleted only after the final file has been made. File sizes decide
 * as much as exit codes, since the final path exists as an empty placeholder from the start.
 */
#include "gui/webcam/webcam_finish.h"

#include "core/recorder/capture_commands.h"
#include "support/child.h"

namespace tarvelo::gui {

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file counts as having no content, because file_size then sets the error
// code.
bool has_content(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return !error && size > 0;
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

bool remove_if_empty(const fs::path& path) {
    if (has_content(path)) {
        return false;
    }
    remove_quietly(path);
    return true;
}

// The sound's length in seconds; none when ffprobe cannot tell.
std::optional<double> sound_seconds(const fs::path& file, const std::string& ffprobe) {
    try {
        support::ChildOptions options;
        options.argv = {ffprobe,           "-v",  "error",   "-show_entries",
                        "format=duration", "-of", "csv=p=0", core::ffmpeg_file_arg(file)};
        options.time_limit = std::chrono::seconds(10);
        const auto result = support::run(options);
        if (!result.exit.succeeded()) {
            return std::nullopt;
        }
        // std::stod reads the leading number and ignores the line end; output without a number
        // makes it throw, which ends as no length.
        return std::stod(result.out);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The delay rests on both tracks ending together: a video of 12.5 s with a sound of 12.0 s gives
// 500 ms. A sound that is longer, or whose length is unknown, gets no delay.
bool join(const WebcamFiles& files, double video_seconds, const MediaTools& tools,
          std::chrono::milliseconds limit) {
    std::chrono::milliseconds delay{0};
    if (const auto sound = sound_seconds(*files.audio_temp, tools.ffprobe);
        sound && *sound < video_seconds) {
        delay = std::chrono::milliseconds(static_cast<long>((video_seconds - *sound) * 1000));
    }
    try {
        support::ChildOptions options;
        options.argv = core::build_mux_cmd(tools.ffmpeg, files.video_temp, *files.audio_temp,
                                           files.final_path, delay);
        options.time_limit = limit;
        const auto result = support::run(options);
        // The placeholder already exists, so its presence proves nothing; the join counts when
        // ffmpeg succeeded and the file has bytes in it.
        return result.exit.succeeded() && has_content(files.final_path);
    } catch (const std::exception&) {
        return false;  // no ffmpeg: the video alone is kept
    }
}

}  // namespace

WebcamFiles webcam_files(const fs::path& final_path, bool with_audio) {
    WebcamFiles files{final_path, fs::path(final_path.string() + ".videotmp.mp4"), std::nullopt};
    if (with_audio) {
        files.audio_temp = fs::path(final_path.string() + ".audiotmp.m4a");
    }
    return files;
}

WebcamFinishResult finish_webcam_files(const WebcamFiles& files, const FrameVideoOutcome& video,
                                       AudioOutcome audio, const MediaTools& tools,
                                       std::chrono::milliseconds mux_limit) {
    const bool sound =
        audio == AudioOutcome::recorded && files.audio_temp && has_content(*files.audio_temp);
    if (video.error || video.frames == 0 || !has_content(files.video_temp)) {
        // Only empty files go. A partial video or a recorded sound stays on disk under its
        // temporary name.
        remove_if_empty(files.video_temp);
        if (files.audio_temp) {
            remove_if_empty(*files.audio_temp);
        }
        remove_if_empty(files.final_path);
        // Zero frames with no error, or with the error "no frame", gives the text key; zero frames
        // with another error passes that error on. Frames counted but an empty file and no error
        // falls back to the key as well.
        const bool no_frames = video.frames == 0 && (!video.error || *video.error == "no frame");
        return {FinishOutcome::failed,
                no_frames ? std::string(NO_FRAMES_KEY) : video.error.value_or(NO_FRAMES_KEY)};
    }
    if (sound && join(files, video.seconds, tools, mux_limit)) {
        remove_quietly(files.video_temp);
        remove_quietly(*files.audio_temp);
        return {FinishOutcome::saved, {}};
    }
    // The video alone replaces the empty placeholder, or what a failed join left.
    std::error_code error;
    fs::rename(files.video_temp, files.final_path, error);
    // Returning here skips the clean-up below, so the video and the sound both keep their
    // temporary names after a failed rename.
    if (error) {
        return {FinishOutcome::failed, error.message()};
    }
    if (files.audio_temp) {
        remove_quietly(*files.audio_temp);
    }
    // Without a microphone a silent video is a full success; with one, a failed sound or a failed
    // join is reported as a loss of sound.
    if (audio == AudioOutcome::none) {
        return {FinishOutcome::saved, {}};
    }
    return {FinishOutcome::saved_without_sound, {}};
}

}  // namespace tarvelo::gui
