#include <thread>

#include "gui/recorder/screen_recorder.h"

namespace tarvelo::gui {

// The preview runs as one chain of steps: a step grabs on a worker, the picture comes
// back through a post, and only then is the next step armed. A stop raises the
// generation, so a picture grabbed before it is dropped when it arrives.

void ScreenRecorderScreen::_start_screen_preview() {
    if (preview_label.empty() || !_shown || preview_job) {
        return;
    }
    _update_screen_preview();
}

void ScreenRecorderScreen::_update_screen_preview() {
    if (!_shown) {
        preview_job.reset();
        return;
    }
    if (preview_grab_pending) {
        _reschedule_screen_preview(_parts.preview_interval);
        return;
    }
    // The source is looked up at each step, so a new mode, window or region shows at the
    // next one and a moving window is followed.
    std::optional<platform::WindowRect> box;
    std::optional<std::uint64_t> window_id;
    if (source_mode == "region") {
        box = region;
    } else if (source_mode == "window") {
        if (const auto window = chosen_window()) {
            window_id = window->id;
        }
    }
    preview_grab_pending = true;
    const std::uint64_t generation = preview_generation;
    const JobReporter reporter(_interp, _alive.watch(), {});
    // The worker reads nothing of the screen: it gets plain values and posts its picture.
    std::thread([this, pictures = _parts.pictures, window_rect = _parts.window_rect, box, window_id,
                 generation, reporter]() mutable {
        cv::Mat picture;
        try {
            if (window_id) {
                box = window_rect(*window_id);  // none when it is gone: the whole screen
            }
            picture = fit_picture(pictures->grab(box), PREVIEW_WIDTH, PREVIEW_HEIGHT);
            if (!picture.empty()) {
                picture = to_rgba(picture);
            }
        } catch (const std::exception&) {
            picture = cv::Mat();  // nothing new to show; the chain goes on
        }
        reporter.post(
            [this, picture, generation] { _apply_screen_preview_frame(picture, generation); });
    }).detach();
}

void ScreenRecorderScreen::_apply_screen_preview_frame(const cv::Mat& rgba,
                                                       std::uint64_t generation) {
    preview_grab_pending = false;
    if (generation != preview_generation) {
        return;  // grabbed before a stop
    }
    if (!_shown) {
        preview_job.reset();
        return;
    }
    if (!rgba.empty()) {
        try {
            preview_photo = _host.kit.make_photo(rgba);
            _interp.call(
                {preview_label, "configure", "-image", preview_photo->name(), "-text", ""});
        } catch (const std::exception&) {
            // The box keeps what it showed.
        }
    }
    _reschedule_screen_preview(_parts.preview_interval);
}

void ScreenRecorderScreen::_reschedule_screen_preview(std::chrono::milliseconds delay) {
    if (preview_job) {
        _interp.after_cancel(*preview_job);
    }
    preview_job = _interp.after(delay, [this] { _update_screen_preview(); });
}

void ScreenRecorderScreen::_stop_screen_preview() {
    if (preview_job) {
        _interp.after_cancel(*preview_job);
    }
    preview_job.reset();
    ++preview_generation;
    preview_grab_pending = false;
}

}  // namespace tarvelo::gui
