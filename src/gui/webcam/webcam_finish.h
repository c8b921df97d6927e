#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "gui/webcam/frame_recorder.h"

namespace tarvelo::gui {

// How long a finish may take: the video's encoder, the microphone's ffmpeg, the join.
struct WebcamFinishLimits {
    std::chrono::milliseconds video{20'000};
    std::chrono::milliseconds audio{20'000};
    std::chrono::milliseconds mux{60'000};
    // At exit, where the window waits: the microphone, the join, the whole finish.
    std::chrono::milliseconds exit_audio{3'000};
    std::chrono::milliseconds exit_mux{15'000};
    std::chrono::milliseconds exit_total{25'000};
};

// The files of one frame-written recording: the final file (made empty and exclusively
// at the start, so it keeps its name), the video beside it and the sound, when a
// microphone was chosen.
struct WebcamFiles {
    std::filesystem::path final_path;
    std::filesystem::path video_temp;
    std::optional<std::filesystem::path> audio_temp;
};

// "<final>.videotmp.mp4" and, with a microphone, "<final>.audiotmp.m4a".
WebcamFiles webcam_files(const std::filesystem::path& final_path, bool with_audio);

enum class AudioOutcome { none, recorded, failed };

enum class FinishOutcome { saved, saved_without_sound, failed };

struct WebcamFinishResult {
    FinishOutcome outcome = FinishOutcome::failed;
    // For a failure, what went wrong: a text key, or a sentence of the tool's.
    std::string cause;
};

// Text key of a recording whose camera gave no frame.
inline constexpr const char* NO_FRAMES_KEY = "rec_webcam_no_frames";

// The programs a finish runs.
struct MediaTools {
    std::string ffmpeg = "ffmpeg";
    std::string ffprobe = "ffprobe";
};

// Turns the two temporaries into the final file: the video joined with its sound
// (ffmpeg within `mux_limit`), else the video alone when there is no sound or the join
// failed. Both ended at the stop, so a sound shorter than the video began later (its
// ffmpeg took a while to start) and is delayed by the difference. A usable video is never lost:
// without one the final file and the empty temporaries go, and a recorded sound stays under its own
// name. Blocks, so call it on a worker or at exit.
WebcamFinishResult finish_webcam_files(const WebcamFiles& files, const FrameVideoOutcome& video,
                                       AudioOutcome audio, const MediaTools& tools,
                                       std::chrono::milliseconds mux_limit);

}  // namespace tarvelo::gui
