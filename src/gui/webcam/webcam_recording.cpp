/*
 * Starts and stops webcam recordings in one of two ways: frames taken from the open preview camera
 * and written by a FrameRecorder with a separate microphone task, or an ffmpeg process that opens
 * the camera itself. The frame way is tried first and the other is used when there is no open
 * camera feed. `_frames` marks a running frame recording, `webcam_rec.task` an ffmpeg one, and
 * `_finish` a stopped recording whose files are still being made, which blocks a new start.
 * Results from the microphone's and the finish's threads are posted back before they touch the
 * screen.
 */
#include "core/recorder/recording_files.h"
#include "gui/kit/colors.h"
#include "gui/webcam/webcam_finish_job.h"
#include "gui/webcam/webcam_screen.h"
#include "support/exception_text.h"

namespace tarvelo::gui {

// Wall-clock time since the start, not a count of frames, so it keeps step with the writer's
// fixed-rate clock even when the camera is slow.
double WebcamScreen::recording_seconds() const {
    return _frames
               ? std::chrono::duration<double>(std::chrono::steady_clock::now() - _frames->started)
                     .count()
               : 0.0;
}

void WebcamScreen::_toggle_webcam_recording() {
    if (_frames || webcam_rec.task) {
        _stop_webcam_recording();
    } else {
        _start_webcam_recording();
    }
}

void WebcamScreen::_start_webcam_recording() {
    // The files of the last recording are still being made.
    if (_finish) {
        _host.show_status(_host.t("rec_finishing"), "warning");
        return;
    }
    const auto camera = chosen_camera();
    if (!camera) {
        _host.show_status(_host.t("rec_no_devices"), "warning");
        return;
    }
    if (_start_webcam_recording_frames()) {
        return;
    }
    _start_webcam_recording_ffmpeg_fallback(*camera);
}

// True means the request has been dealt with: recording, waiting for the camera, or failed with a
// message already shown. False means there is no feed to record from, and the caller turns to
// ffmpeg.
bool WebcamScreen::_start_webcam_recording_frames() {
    // Keeps a feed already open on the chosen camera, or begins opening one on a worker;
    // `_opening_device` tells which of the two happened.
    _start_webcam_preview();
    if (_opening_device) {
        // It starts once the camera is open, or through ffmpeg when it does not open.
        _record_when_open = true;
        return true;
    }
    if (!preview_cap) {
        return false;
    }
    const auto microphone = chosen_microphone();
    // Built aside and moved into `_frames` at the end, so an early return leaves the screen in its
    // idle state.
    auto recording = std::make_unique<FrameRecording>();
    try {
        recording->tools = {_parts.ffmpeg(), _parts.ffprobe()};
        recording->files = webcam_files(core::new_recording_path(_host.settings, "webcam", "mp4"),
                                        microphone.has_value());
    } catch (const std::exception& error) {
        _rec_kit.start_failed(error.what());
        return true;
    }
    const std::string& ffmpeg = recording->tools.ffmpeg;
    // Lets a late microphone error be matched to its own recording, so that it cannot stop a newer
    // one.
    recording->id = ++_recording_id;
    if (microphone) {
        auto audio = std::make_shared<AudioWatch>();
        const JobReporter reporter(_interp, _alive.watch(), {});
        const std::uint64_t id = recording->id;
        RecordingCallbacks callbacks;
        // The callbacks own a share of the watch, which therefore outlives the recording object
        // they were made for.
        callbacks.on_done = [audio](const std::filesystem::path&) {
            audio->set(AudioOutcome::recorded);
        };
        // Frames written after the sound has failed would make a silent video that
        // reads as a recording with sound: the recording ends, the video kept.
        callbacks.on_error = [this, audio, reporter, id](const std::string&) {
            // Set on the microphone's own thread rather than in the posted step, so a finish job
            // waiting on the watch learns of it without the window's thread.
            audio->set(AudioOutcome::failed);
            reporter.post([this, id] {
                if (_frames && _frames->id == id) {
                    _stop_webcam_recording_frames();
                }
            });
        };
        try {
            recording->microphone = _parts.recordings(
                core::build_audio_record_cmd(ffmpeg, *recording->files.audio_temp, *microphone,
                                             {.codec = "aac", .bitrate = 160}),
                *recording->files.audio_temp, std::move(callbacks));
            recording->microphone->start();
        } catch (...) {
            // A microphone that cannot be started does not stop the video. The watch stays
            // attached with a failed outcome, so the finish gives saved_without_sound instead of
            // treating the recording as one made without a microphone.
            recording->microphone.reset();
            audio->set(AudioOutcome::failed);
        }
        recording->audio = audio;
    }
    // Made after the microphone was started, since the writer's clock runs from its making while
    // the sound's ffmpeg still needs time to begin; the finish makes up for a sound that started
    // late.
    recording->writer =
        std::make_shared<FrameRecorder>(ffmpeg, recording->files.video_temp, WEBCAM_RECORD_FPS);
    recording->started = std::chrono::steady_clock::now();
    // The sink holds its own share of the writer, so a frame delivered from the feed's thread does
    // not depend on the recording object.
    preview_cap->set_sink(
        [writer = recording->writer](const cv::Mat& frame) { writer->offer(frame); });
    _frames = std::move(recording);
    _rec_kit._set_rec_btn_recording(webcam_rec);
    _rec_kit.set_info(webcam_rec, _host.t("rec_recording"), COLORS.error);
    return true;
}

void WebcamScreen::_start_webcam_recording_ffmpeg_fallback(const core::CaptureDevice& device) {
    const int resolution = selected_index(_interp, resolution_combo);
    // With nothing selected the index is -1 and the second option is used; at() throws on an index
    // past the end.
    const std::string size(RESOLUTION_OPTIONS.at(resolution < 0 ? 1 : resolution));
    // ffmpeg opens the camera itself.
    _stop_webcam_preview(true);
    std::filesystem::path output;
    std::vector<std::string> cmd;
    try {
        output = core::new_recording_path(_host.settings, "webcam", "mp4");
        cmd = core::build_webcam_record_cmd(
            _parts.ffmpeg(), output, device,
            {.audio_device = chosen_microphone(), .resolution = size, .fps = WEBCAM_RECORD_FPS});
    } catch (const std::exception& error) {
        _rec_kit.start_failed(error.what());
        // The preview was stopped above to free the camera for ffmpeg, so it is brought back when
        // the command could not be built.
        _start_webcam_preview();
        return;
    }
    _rec_kit.start_recording(webcam_rec, std::move(cmd), std::move(output));
}

void WebcamScreen::_pause_webcam_recording() {
    if (_frames) {
        _host.show_status("Pause not available for this recording mode.", "warning");
        return;
    }
    _rec_kit.pause_recording(webcam_rec);
}

void WebcamScreen::_stop_webcam_recording() {
    if (_frames) {
        _stop_webcam_recording_frames();
        return;
    }
    _rec_kit.stop_recording(webcam_rec);
}

void WebcamScreen::_stop_webcam_recording_frames() {
    // Emptying `_frames` first makes a second call, such as a microphone error posted after the
    // user's stop, return without effect. It also lifts the guards that keep the preview from
    // being stopped or switched to another camera while recording.
    std::unique_ptr<FrameRecording> recording = std::move(_frames);
    if (!recording) {
        return;
    }
    // The sink is removed before the writer is ended, so the feed stops offering frames to a
    // finished video.
    if (preview_cap) {
        preview_cap->set_sink({});
    }
    // The end is marked before the microphone is stopped and before the slower finish, so the two
    // tracks end close together. The join depends on this when it reads a shorter sound as one
    // that began late.
    recording->writer->end();
    _rec_kit._set_rec_btn_idle(webcam_rec);
    _rec_kit.set_info(webcam_rec, _host.t("rec_finishing"), COLORS.text_secondary);
    if (recording->microphone) {
        recording->microphone->stop();
    }
    // The job gets copies of the paths and tools and shares of the writer and the watch, because
    // `recording` is destroyed when this function returns.
    auto job = std::make_shared<WebcamFinishJob>(recording->files, recording->writer,
                                                 recording->audio, recording->tools, _parts.limits);
    _finish = job;
    // The guard compares jobs, so a result is passed on while its job is the current one; the weak
    // pointer does this without keeping the job alive.
    const JobReporter reporter(_interp, _alive.watch(),
                               [this, job = std::weak_ptr(job)] { return _finish == job.lock(); });
    job->start([this, reporter, files = recording->files](const WebcamFinishResult& result) {
        reporter.post([this, files, result] { _on_webcam_finish_done(files, result); });
    });
    // The microphone's task outlives `recording`: its threads hold it until it reports.
}

void WebcamScreen::_on_webcam_finish_done(const WebcamFiles& files,
                                          const WebcamFinishResult& result) {
    // Cleared whatever the outcome, failure included; until then a new recording is refused with
    // the finishing message.
    _finish.reset();
    switch (result.outcome) {
        case FinishOutcome::saved:
            _rec_kit._on_recording_done(webcam_rec, files.final_path);
            break;
        case FinishOutcome::saved_without_sound:
            // The file is reported as done first and the warning shown after it, since the video
            // is kept and only its sound is missing.
            _rec_kit._on_recording_done(webcam_rec, files.final_path);
            _host.show_status(
                _host.t("rec_saved_no_sound") + " " + files.final_path.filename().string(),
                "warning");
            break;
        case FinishOutcome::failed:
            _rec_kit._on_recording_error(webcam_rec, _host.t(result.cause));
            break;
    }
}

}  // namespace tarvelo::gui
