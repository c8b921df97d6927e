#include <chrono>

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
    if (const std::string problem = _parts.camera_library_missing(); !problem.empty()) {
        _stop_webcam_preview();
        log_webcam_preview_attempt(
            _parts.log_dir(),
            {"Vista previa/grabación por cámara no disponible: no se pudo cargar el módulo cv2 "
             "(OpenCV) al iniciar el programa.",
             "Detalle: " + problem,
             "Esto normalmente significa que falta un archivo/DLL de OpenCV en la compilación, o "
             "que un antivirus lo está bloqueando."});
        _set_preview_message(_host.t("rec_preview_unavailable") +
                             "\n(OpenCV no cargó - ver registro)");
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
    if (_frames) {
        return;
    }
    _stop_webcam_preview();
    std::vector<std::string> log = camera_log_head(*camera);
    std::unique_ptr<Camera> opened = _parts.open_camera(*camera, log);
    log_webcam_preview_attempt(_parts.log_dir(), log);
    if (!opened) {
        _set_preview_message(_host.t("rec_preview_unavailable") +
                             "\n(no abrió con ningún método - ver registro)");
        return;
    }
    preview_cap = std::make_unique<CameraFeed>(std::move(opened));
    preview_device = camera->input;
    preview_fail_count = 0;
    _shown_sequence = 0;
    _update_webcam_preview();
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
}

}  // namespace tarvelo::gui
