#include <chrono>
#include <thread>
#include <utility>

#include "gui/kit/colors.h"
#include "gui/recorder/screen_pictures.h"
#include "gui/webcam/webcam_screen.h"

namespace tarvelo::gui {

// The camera is opened once and kept across pauses: an opening is slow and may make
// the user's security software ask again. Its frames come from the feed's thread; a
// step here only takes the newest one.

void WebcamScreen::_set_preview_message(const std::string& text) {
    if (!preview_label.empty()) {
        _interp.call({preview_label, "configure", "-image", "", "-text", text});
    }
    preview_photo.reset();
}

void WebcamScreen::_start_webcam_preview() {
    // An ffmpeg recording holds the camera.
    if (preview_label.empty() || !_shown || webcam_rec.task) {
        return;
    }
    if (!_camera_library_problem.empty()) {
        _show_camera_library_missing();
        return;
    }
    const auto camera = chosen_camera();
    if (!camera) {
        _stop_webcam_preview();
        _set_preview_message(_host.t("rec_preview_select_device"));
        return;
    }
    if (preview_cap && preview_device == camera->input) {
        if (!preview_job) {
            _update_webcam_preview();
        }
        return;
    }
    // A recording goes on with the camera it began with.
    if (_frames || _opening_device == camera->input) {
        return;
    }
    _stop_webcam_preview();
    _open_camera(*camera);
}

// Opened on a worker: loading the camera library and opening a camera can each take
// long, and a stalled camera longer.
void WebcamScreen::_open_camera(const core::CaptureDevice& camera) {
    _opening_device = camera.input;
    const std::uint64_t opening = ++_opening_id;
    const JobReporter reporter(_interp, _alive.watch(),
                               [this, opening] { return opening == _opening_id; });
    std::thread([this, reporter, camera, missing = _parts.camera_library_missing,
                 open = _parts.open_camera] {
        auto result = std::make_shared<CameraOpening>();
        result->device = camera.input;
        try {
            result->library_problem = missing();
            if (result->library_problem.empty()) {
                result->log = camera_log_head(camera);
                result->camera = open(camera, result->log);
            }
        } catch (const std::exception& error) {
            result->log.push_back(std::string("RESULT: ") + error.what());
        }
        // `this` is only used on the Tk thread, while the screen lives.
        reporter.post([this, result] { _camera_opened(std::move(*result)); });
    }).detach();
}

void WebcamScreen::_camera_opened(CameraOpening result) {
    _opening_device.reset();
    // Taken first: showing why there is no preview stops the preview, and the wish with it.
    const bool record = std::exchange(_record_when_open, false);
    _camera_library_problem = result.library_problem;
    if (!_camera_library_problem.empty()) {
        if (_shown) {
            _show_camera_library_missing();
        }
    } else {
        log_webcam_preview_attempt(_parts.log_dir(), result.log);
        if (result.camera) {
            preview_cap = std::make_unique<CameraFeed>(std::move(result.camera));
            preview_device = result.device;
            preview_fail_count = 0;
            _shown_sequence = 0;
            if (_shown) {
                _update_webcam_preview();
            }
            if (record) {
                _start_webcam_recording();
            }
            return;
        }
        _set_preview_message(_host.t("rec_preview_unavailable") +
                             "\n(no abrió con ningún método - ver registro)");
    }
    // ffmpeg may still open a camera OpenCV could not.
    const auto camera = chosen_camera();
    if (record && camera) {
        _start_webcam_recording_ffmpeg_fallback(*camera);
    }
}

void WebcamScreen::_show_camera_library_missing() {
    _stop_webcam_preview();
    log_webcam_preview_attempt(
        _parts.log_dir(),
        {"Vista previa/grabación por cámara no disponible: no se pudo cargar el módulo cv2 "
         "(OpenCV) al iniciar el programa.",
         "Detalle: " + _camera_library_problem,
         "Esto normalmente significa que falta un archivo/DLL de OpenCV en la compilación, o "
         "que un antivirus lo está bloqueando."});
    _set_preview_message(_host.t("rec_preview_unavailable") + "\n(OpenCV no cargó - ver registro)");
}

void WebcamScreen::_update_webcam_preview() {
    preview_job.reset();
    if (!preview_cap) {
        return;
    }
    const FeedSnapshot snapshot = preview_cap->latest();
    preview_fail_count = snapshot.failures;
    if (snapshot.gave_up) {
        // The frames written so far are kept.
        if (_frames) {
            _stop_webcam_recording_frames();
        }
        _set_preview_message(_host.t("rec_preview_unavailable"));
        _stop_webcam_preview(true);
        return;
    }
    if (snapshot.sequence != _shown_sequence && !snapshot.frame.empty()) {
        _shown_sequence = snapshot.sequence;
        if (_frames) {
            _rec_kit._update_rec_timer(webcam_rec, recording_seconds());
        }
        show_frame(snapshot.frame);
    }
    arm_preview_step();
}

void WebcamScreen::show_frame(const cv::Mat& bgr) {
    try {
        preview_photo =
            _host.kit.make_photo(to_rgba(fit_picture(bgr, PREVIEW_WIDTH, PREVIEW_HEIGHT)));
        _interp.call({preview_label, "configure", "-image", preview_photo->name(), "-text", ""});
    } catch (const std::exception&) {
        // The box keeps what it showed.
    }
}

void WebcamScreen::arm_preview_step() {
    if (preview_job) {
        _interp.after_cancel(*preview_job);
    }
    preview_job = _interp.after(_parts.preview_interval, [this] { _update_webcam_preview(); });
}

void WebcamScreen::_pause_webcam_preview() {
    // A frame-written recording's clock follows the preview, also while hidden.
    if (_frames) {
        return;
    }
    if (preview_job) {
        _interp.after_cancel(*preview_job);
        preview_job.reset();
    }
}

void WebcamScreen::_stop_webcam_preview(bool force) {
    if (!force && _frames) {
        return;
    }
    if (preview_job) {
        _interp.after_cancel(*preview_job);
        preview_job.reset();
    }
    preview_cap.reset();  // the feed's thread releases the camera after its last read
    preview_device.reset();
    // An opening under way is not wanted any more.
    _opening_device.reset();
    ++_opening_id;
    _record_when_open = false;
}

}  // namespace tarvelo::gui
