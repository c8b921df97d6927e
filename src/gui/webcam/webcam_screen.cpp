/*
 * Builds the webcam section, keeps its device combos in step with the shared device scans and
 * reports or ends running work when asked. Scan news arrives through the subscription made late in
 * the build; a result refills the combos and, while the section is shown, starts the preview
 * again. A choice is read back as an index into the device lists copied at that refill, so combos
 * and copies must change together. The build has to come before the section is shown, because the
 * preview and the recent list use the widgets it creates.
 */
#include "gui/webcam/webcam_screen.h"

#include "gui/kit/colors.h"
#include "gui/webcam/webcam_finish_job.h"

namespace tarvelo::gui {

WebcamScreen::WebcamScreen(ScreenHost& host, RecorderDevices& devices, WebcamParts parts)
    : _host(host),
      _interp(host.interp),
      _devices(devices),
      _parts(std::move(parts)),
      _rec_kit(host, devices, _parts.recordings) {}

// The subscribed callbacks capture this object, so they are removed here, before its members go. A
// preview step still waiting on the timer is cancelled for the same reason.
WebcamScreen::~WebcamScreen() {
    _alive.end();
    if (preview_job) {
        _interp.after_cancel(*preview_job);
    }
    _devices.unsubscribe(_subscription);
    tk::destroy_if_exists(_interp, _section);
}

// Creates the widgets first and subscribes afterwards, since the callbacks write to the refresh
// button and the combos.
std::string WebcamScreen::_build_webcam_section(const std::string& parent) {
    _section = _host.kit.child_path(parent, "webcam");
    const auto layout = _rec_kit._build_preview_section(_section, "camera", "nav_webcam_capture",
                                                        _host.t("rec_preview_select_device"));
    const std::string& inner = layout.inner;
    const std::string& right = layout.right;
    preview_label = layout.preview_label;
    webcam_rec.refresh_btn = layout.refresh_btn;

    video_combo = _host.kit._build_labeled_combo_stacked(right, _host.t("rec_video_device"), {}, 0);
    audio_combo = _host.kit._build_labeled_combo_stacked(right, _host.t("rec_audio_device"),
                                                         {_host.t("rec_no_audio")}, 0);
    resolution_combo = _host.kit._build_labeled_combo_stacked(
        right, _host.t("rec_resolution"), {RESOLUTION_OPTIONS.begin(), RESOLUTION_OPTIONS.end()},
        1);
    webcam_rec.output_folder_label = _rec_kit._build_output_folder_row(right);
    _interp.bind(video_combo, "<<ComboboxSelected>>",
                 [this](const tk::Event&) { _start_webcam_preview(); });
    // Under the preview, where the block has the preview's width for its three buttons.
    _rec_kit._build_green_rec_button_row(webcam_rec, layout.left,
                                         {.on_toggle = [this] { _toggle_webcam_recording(); },
                                          .on_pause = [this] { _pause_webcam_recording(); },
                                          .on_stop = [this] { _stop_webcam_recording(); }});
    // An ffmpeg recording held the camera; its end gives it back to the preview.
    webcam_rec.after_recording = [this] { _start_webcam_preview(); };
    _rec_kit._build_recent_list(webcam_rec, inner, "webcam_");

    _subscription = _devices.subscribe(
        {.scan_started = [this] { _stop_webcam_preview(); },
         .scanning =
             [this](bool scanning) {
                 _rec_kit._set_refresh_look(webcam_rec.refresh_btn, scanning);
             },
         .applied = [this](const std::optional<std::string>& message) { apply_devices(message); }});
    // A scan made before this section was first shown has already been told.
    _rec_kit._set_refresh_look(webcam_rec.refresh_btn, _devices._devices_loading);
    // Devices found by an earlier scan fill the combos at once, without a message because no scan
    // has just ended.
    if (_devices._devices_loaded) {
        apply_devices(std::nullopt);
    }
    return _section;
}

// Copies the devices before filling each combo, so a later scan cannot shift what a selected index
// means while the combo still shows the old labels.
void WebcamScreen::apply_devices(const std::optional<std::string>& message) {
    _video_choices = _devices.video_devices;
    std::vector<std::string> cameras;
    for (const core::CaptureDevice& device : _video_choices) {
        cameras.push_back(device.label);
    }
    fill_combo(_interp, video_combo, cameras);
    _audio_choices = _devices.audio_devices;
    std::vector<std::string> microphones{_host.t("rec_no_audio")};
    for (const core::CaptureDevice& device : _audio_choices) {
        microphones.push_back(device.label);
    }
    // Each scan starts over at "No audio": a vanished device is never recorded from.
    fill_combo(_interp, audio_combo, microphones);
    if (message) {
        _rec_kit.set_info(webcam_rec, *message, COLORS.warning);
    }
    // A hidden section only updates its lists; shown() starts the preview itself.
    if (_shown) {
        _start_webcam_preview();
    }
}

// Gives none when the index falls outside the copied list, as with an empty camera list.
std::optional<core::CaptureDevice> WebcamScreen::chosen_camera() const {
    const int index = selected_index(_interp, video_combo);
    if (index < 0 || index >= static_cast<int>(_video_choices.size())) {
        return std::nullopt;
    }
    return _video_choices[index];
}

// The combo has one entry more than the device list: entry 2 is _audio_choices[1], and entry 0
// becomes -1, which gives none.
std::optional<core::CaptureDevice> WebcamScreen::chosen_microphone() const {
    // Entry 0 is "No audio".
    const int index = selected_index(_interp, audio_combo) - 1;
    if (index < 0 || index >= static_cast<int>(_audio_choices.size())) {
        return std::nullopt;
    }
    return _audio_choices[index];
}

void WebcamScreen::shown() {
    // Set before the load, so that a scan result applied from here on finds the section shown and
    // starts the preview.
    _shown = true;
    _devices.load_if_needed();
    // Listed when first seen rather than while the window is built.
    if (!std::exchange(_list_filled, true)) {
        _rec_kit._refresh_recordings_list(webcam_rec.recent);
    }
    _start_webcam_preview();
}

void WebcamScreen::hidden() {
    // Cleared so that a scan ending while the section is out of sight does not start the preview.
    _shown = false;
    _pause_webcam_preview();
}

// A running recording is named before a pending finish when both exist; none means the section is
// idle.
std::optional<std::string> WebcamScreen::busy() const {
    if (webcam_rec.task || _frames) {
        return "a webcam recording";
    }
    if (_finish) {
        return "a webcam recording's finish";
    }
    return std::nullopt;
}

void WebcamScreen::stop() {
    // Stopping comes first because it hands the files to a finish job, which the next step then
    // completes.
    if (_frames) {
        _stop_webcam_recording_frames();
    }
    if (_finish) {
        _finish->finish_for_exit();
    }
    _rec_kit.stop_for_exit(webcam_rec);
}

}  // namespace tarvelo::gui
