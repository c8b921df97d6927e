/*
 * Builds the sound recording section and turns its choices into an ffmpeg command that the shared
 * recorder kit runs. Device data comes from RecorderDevices by subscription: each finished scan
 * ends in apply_devices, which refills the device list and the copy that _start_audio_recording
 * indexes. The REC, pause and stop buttons call thin methods that hand audio_cap, the shared
 * recording state, to the kit. The section has to be built before shown is called, since shown
 * fills a list widget created there.
 */
#include "gui/recorder/audio_capture.h"

#include "core/recorder/recording_files.h"
#include "core/tools/tool_lookup.h"
#include "gui/kit/colors.h"

namespace tarvelo::gui {

namespace {

// Copies each string_view into an owned std::string, the element type the combo builder is given.
std::vector<std::string> texts(auto const& options) {
    return {options.begin(), options.end()};
}

}  // namespace

AudioCaptureScreen::AudioCaptureScreen(ScreenHost& host, RecorderDevices& devices,
                                       RecordingFactory recordings)
    : _host(host), _devices(devices), _rec_kit(host, devices, std::move(recordings)) {}

// Unsubscribing comes first because the callbacks hold this and configure widgets of the section.
// The widgets then go while audio_cap, which their bindings refer to, still exists.
AudioCaptureScreen::~AudioCaptureScreen() {
    _devices.unsubscribe(_subscription);
    tk::destroy_if_exists(_host.interp, _section);
}

std::string AudioCaptureScreen::_build_audio_capture_section(const std::string& parent) {
    tk::Interp& interp = _host.interp;
    _section = _host.kit.child_path(parent, "audio");
    interp.call({"frame", _section, "-bg", COLORS.bg});
    const std::string inner = _section + ".inner";
    interp.call({"frame", inner, "-bg", COLORS.bg});
    interp.call({"pack", inner, "-fill", "both", "-expand", 1, "-padx", 20, "-pady", 15});

    // Kept in a member so the image outlives this call, as the label knows it only by name. A null
    // icon gives an empty image name and the title shows text alone.
    _title_icon = _host.kit._icon("mic", "dark", 18);
    interp.call({"label", inner + ".title", "-image", _title_icon ? _title_icon->name() : "",
                 "-compound", "left", "-text", "  " + _host.t("nav_audio_capture"), "-font",
                 _host.font(16, {"bold"}), "-bg", COLORS.bg, "-fg", COLORS.text});
    interp.call({"pack", inner + ".title", "-anchor", "w", "-pady", tk::Word{0, 12}});

    const auto [options, refresh] = _rec_kit._build_options_card(inner, true);
    // Starts without entries; apply_devices fills it.
    device_combo = _host.kit._build_labeled_combo(options, _host.t("rec_device"), {}, 0, 26);
    codec_combo = _host.kit._build_labeled_combo(options, _host.t("rec_codec"),
                                                 texts(AUDIO_CODEC_OPTIONS), 0, 10);
    bitrate_combo = _host.kit._build_labeled_combo(options, _host.t("rec_bitrate"),
                                                   texts(BITRATE_OPTIONS), 1, 8);
    audio_cap.refresh_btn = refresh;

    _rec_kit._build_rec_button_row(audio_cap, inner,
                                   {.on_toggle = [this] { _toggle_audio_recording(); },
                                    .on_pause = [this] { _pause_audio_recording(); },
                                    .on_stop = [this] { _stop_audio_recording(); }});
    _rec_kit._build_recent_list(audio_cap, inner, "audio_");

    // Subscribed after the combos and the refresh button exist, because both callbacks configure
    // them.
    _subscription = _devices.subscribe(
        {.scanning =
             [this](bool scanning) { _rec_kit._set_refresh_look(audio_cap.refresh_btn, scanning); },
         .applied = [this](const std::optional<std::string>& message) { apply_devices(message); }});
    // A scan that ended before this section was built is shown as it would have been.
    _rec_kit._set_refresh_look(audio_cap.refresh_btn, _devices._devices_loading);
    // Both flags are tested because a scan that found no ffmpeg leaves _devices_loaded false but
    // sets the error, and its message has to appear here too.
    if (_devices._devices_loaded || _devices._devices_scan_error) {
        apply_devices(_devices.last_message);
    }
    return _section;
}

void AudioCaptureScreen::shown() {
    _devices.load_if_needed();
    // Listed when first seen rather than while the window is built.
    if (!std::exchange(_list_filled, true)) {
        // std::exchange returned the old false, so this runs on the first showing; later calls see
        // true and skip it.
        _rec_kit._refresh_recordings_list(audio_cap.recent);
    }
}

std::optional<std::string> AudioCaptureScreen::busy() const {
    if (audio_cap.task) {
        return "an audio recording";
    }
    return std::nullopt;
}

void AudioCaptureScreen::stop() {
    _rec_kit.stop_for_exit(audio_cap);
}

void AudioCaptureScreen::apply_devices(const std::optional<std::string>& message) {
    // The labels below follow the order of this copy, so combo index 2 means _device_choices[2].
    _device_choices = _devices.audio_devices;
    std::vector<std::string> labels;
    for (const core::CaptureDevice& device : _device_choices) {
        labels.push_back(device.label);
    }
    // Without sources nothing stays chosen: a vanished device is never recorded from.
    fill_combo(_host.interp, device_combo, labels);
    // Without a message the info line keeps its present text.
    if (message) {
        _rec_kit.set_info(audio_cap, *message, COLORS.warning);
    }
}

void AudioCaptureScreen::_toggle_audio_recording() {
    _rec_kit.toggle(audio_cap, [this] { _start_audio_recording(); });
}

void AudioCaptureScreen::_start_audio_recording() {
    const int device = selected_index(_host.interp, device_combo);
    // Refuses both a missing choice (negative index) and an index past the copied list. With no
    // devices the size is 0, so even index 0 is refused.
    if (device < 0 || device >= static_cast<int>(_device_choices.size())) {
        _host.show_status(_host.t("rec_no_devices"), "warning");
        return;
    }
    const int codec_index = selected_index(_host.interp, codec_combo);
    const int bitrate_index = selected_index(_host.interp, bitrate_combo);
    const std::string codec(AUDIO_CODEC_OPTIONS.at(codec_index < 0 ? 0 : codec_index));
    // With nothing chosen the fallbacks are entry 0, "mp3", and entry 1, "192", which becomes the
    // number 192.
    const int bitrate =
        std::stoi(std::string(BITRATE_OPTIONS.at(bitrate_index < 0 ? 1 : bitrate_index)));
    std::filesystem::path output;
    std::vector<std::string> cmd;
    // Finding ffmpeg, naming the file and building the command can each throw. Then start_failed
    // gets the text and no recording is started.
    try {
        const std::string ffmpeg = core::get_ffmpeg_path();
        output =
            core::new_recording_path(_host.settings, "audio", core::AUDIO_CODEC_EXT().at(codec));
        cmd = core::build_audio_record_cmd(ffmpeg, output, _device_choices[device],
                                           {.codec = codec, .bitrate = bitrate});
    } catch (const std::exception& error) {
        _rec_kit.start_failed(error.what());
        return;
    }
    _rec_kit.start_recording(audio_cap, std::move(cmd), std::move(output));
}

void AudioCaptureScreen::_pause_audio_recording() {
    _rec_kit.pause_recording(audio_cap);
}

void AudioCaptureScreen::_stop_audio_recording() {
    _rec_kit.stop_recording(audio_cap);
}

}  // namespace tarvelo::gui
