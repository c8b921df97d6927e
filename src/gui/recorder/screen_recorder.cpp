/*
 * Builds the screen recorder's section and turns its choices into an ffmpeg recording. The source
 * mode, the window list and the picked region are kept as members, which both the live preview and
 * a starting recording read. A start collects the combos' choices and the source into options,
 * builds the output path and the command from them, and hands both to _rec_kit, which runs the
 * recording kept in screen_rec. Device scans arrive through a subscription and refill the audio
 * list. The section has to be built before a mode can be set, because setting one changes the
 * widgets made there.
 */
#include "gui/recorder/screen_recorder.h"

#include "core/recorder/recording_files.h"
#include "core/tools/tool_lookup.h"
#include "gui/kit/colors.h"

namespace tarvelo::gui {

namespace {

// Any mode other than "window" and "region" gets the monitor icon, just as chosen_source() treats
// it as the full screen.
std::string mode_icon(std::string_view mode) {
    if (mode == "window") {
        return "window";
    }
    if (mode == "region") {
        return "crop";
    }
    return "monitor";
}

// The source buttons share a column narrower than their captions on one line: the icon
// stands above a caption that may break into two lines.
constexpr int MODE_TEXT_WRAP = 90;

// The mode's name is part of the translation key: "window" gives "rec_source_window", so a new
// entry in SOURCE_MODES needs a text under such a key.
std::string mode_text_key(std::string_view mode) {
    return "rec_source_" + std::string(mode);
}

}  // namespace

// _rec_kit and _picker take their parts from _parts, since `parts` has been moved from by then.
// This relies on _parts being declared before them in the class.
ScreenRecorderScreen::ScreenRecorderScreen(ScreenHost& host, RecorderDevices& devices,
                                           ScreenRecorderParts parts)
    : _host(host),
      _interp(host.interp),
      _devices(devices),
      _parts(std::move(parts)),
      _rec_kit(host, devices, _parts.recordings),
      _picker(host, _parts.pictures) {}

ScreenRecorderScreen::~ScreenRecorderScreen() {
    _alive.end();
    // The timer's callback holds `this`, so it must not fire after the screen is gone. The same
    // goes for the device subscription ended below.
    if (preview_job) {
        _interp.after_cancel(*preview_job);
    }
    _devices.unsubscribe(_subscription);
    tk::destroy_if_exists(_interp, _section);
}

std::string ScreenRecorderScreen::_build_screen_recorder_section(const std::string& parent) {
    _section = _host.kit.child_path(parent, "screen");
    const auto layout = _rec_kit._build_preview_section(_section, "monitor", "nav_screen_recorder");
    const std::string& inner = layout.inner;
    const std::string& right = layout.right;
    preview_label = layout.preview_label;
    screen_rec.refresh_btn = layout.refresh_btn;
    // Makes the mode buttons and both option rows, which the call of _set_screen_source_mode
    // further down needs.
    build_sources(right);

    std::vector<std::string> qualities;
    // The labels must stand in the order of RECORDING_QUALITY_KEYS, because a start uses the
    // selected position as an index into the keys.
    for (const std::string_view key : RECORDING_QUALITY_LABELS) {
        qualities.push_back(_host.t(key));
    }
    quality_combo =
        _host.kit._build_labeled_combo_stacked(right, _host.t("rec_quality"), qualities, 2);
    fps_combo = _host.kit._build_labeled_combo_stacked(right, _host.t("rec_fps"),
                                                       {FPS_OPTIONS.begin(), FPS_OPTIONS.end()}, 2);
    // Only "No audio" is offered until a scan has been applied.
    audio_combo = _host.kit._build_labeled_combo_stacked(right, _host.t("rec_audio"),
                                                         {_host.t("rec_no_audio")}, 0);
    screen_rec.output_folder_label = _rec_kit._build_output_folder_row(right);
    // Under the preview, where the block has the preview's width for its three buttons.
    _rec_kit._build_green_rec_button_row(screen_rec, layout.left,
                                         {.on_toggle = [this] { _toggle_screen_recording(); },
                                          .on_pause = [this] { _pause_screen_recording(); },
                                          .on_stop = [this] { _stop_screen_recording(); }});
    // Gives the buttons their first icons and colours and leaves both option rows hidden.
    _set_screen_source_mode("fullscreen");
    _rec_kit._build_recent_list(screen_rec, inner, "screen_");

    // Subscribed only now because the callbacks use the refresh button and the audio combo, which
    // must exist by then.
    _subscription = _devices.subscribe(
        {.scanning =
             [this](bool scanning) {
                 _rec_kit._set_refresh_look(screen_rec.refresh_btn, scanning);
             },
         // The scan's warnings are for the sound and camera sections;
         // this one sees them on the status line.
         .applied = [this](const std::optional<std::string>&) { apply_devices(); }});
    // A scan made before this section was first shown has already been told.
    _rec_kit._set_refresh_look(screen_rec.refresh_btn, _devices._devices_loading);
    if (_devices._devices_loaded) {
        apply_devices();
    }
    return _section;
}

// Only the buttons and the anchor are packed here for good. The window and region rows are made
// but left unpacked, and _set_screen_source_mode shows the one that fits.
void ScreenRecorderScreen::build_sources(const std::string& column) {
    _interp.call({"label", column + ".caption", "-text",
                  _interp.call({"string", "toupper", _host.t("rec_choose_source")}), "-font",
                  _host.font(8, {"bold"}), "-bg", COLORS.bg, "-fg", COLORS.text_muted});
    _interp.call({"pack", column + ".caption", "-anchor", "w", "-pady", tk::Word{0, 4}});
    const std::string mode_row = column + ".modes";
    _interp.call({"frame", mode_row, "-bg", COLORS.bg});
    _interp.call({"pack", mode_row, "-fill", "x", "-pady", tk::Word{0, 10}});
    for (const std::string_view mode : SOURCE_MODES) {
        const std::string button = mode_row + "." + std::string(mode);
        _interp.call({"label",
                      button,
                      "-text",
                      _host.t(mode_text_key(mode)),
                      "-compound",
                      "top",
                      "-wraplength",
                      MODE_TEXT_WRAP,
                      "-font",
                      _host.font(9, {"bold"}),
                      "-bg",
                      COLORS.bg_card,
                      "-fg",
                      COLORS.text,
                      "-cursor",
                      "hand2",
                      "-justify",
                      "center",
                      "-highlightbackground",
                      COLORS.border,
                      "-highlightthickness",
                      1,
                      "-padx",
                      4,
                      "-pady",
                      6});
        // The gap belongs to the left side of each button but the first, so the row starts flush
        // with the column.
        _interp.call({"pack", button, "-side", "left", "-fill", "both", "-expand", 1, "-padx",
                      tk::Word{mode == SOURCE_MODES.front() ? 0 : 4, 0}});
        // The lambda holds a view of the mode's name and not a copy, so the text behind
        // SOURCE_MODES must last as long as the button.
        _interp.bind(button, "<Button-1>",
                     [this, mode](const tk::Event&) { _set_screen_source_mode(mode); });
        mode_buttons.emplace(std::string(mode), ModeButton{button, mode_icon(mode)});
    }

    // An empty frame of height 0 that marks a fixed place in the packing order. The option rows
    // are packed before it, so they appear under the mode buttons and not at the end of the
    // column.
    options_anchor = column + ".anchor";
    _interp.call({"frame", options_anchor, "-bg", COLORS.bg, "-height", 0});
    _interp.call({"pack", options_anchor, "-fill", "x"});

    window_row = column + ".window";
    _interp.call({"frame", window_row, "-bg", COLORS.bg});
    const auto field = _host.kit._rounded_combo(window_row, {}, ComboOptions{.fill_x = true});
    _window_field = field;
    window_combo = field->field();
    _interp.call({"pack", field->canvas(), "-side", "left", "-fill", "x", "-expand", 1});
    const std::string list_refresh = window_row + ".refresh";
    const PhotoPtr refresh_icon = _host.kit._icon("refresh", "accent", 14);
    // The button is given only the image's name, so the pointer is kept here for as long as the
    // screen lives.
    _icons.push_back(refresh_icon);
    _interp.call({"button", list_refresh, "-image", refresh_icon ? refresh_icon->name() : "", "-bg",
                  COLORS.bg_secondary, "-fg", COLORS.accent, "-relief", "flat", "-cursor", "hand2",
                  "-padx", 8, "-bd", 0});
    _interp.call({list_refresh, "configure", "-command",
                  _interp.command([this](const auto&) { _refresh_window_list(); }, list_refresh)});
    _interp.call({"pack", list_refresh, "-side", "left", "-padx", tk::Word{6, 0}});

    region_row = column + ".region";
    _interp.call({"frame", region_row, "-bg", COLORS.bg});
    const std::string pick = region_row + ".pick";
    _rec_kit._build_flat_button(pick, {"-text", _host.t("rec_select_area")},
                                {.font_size = 9, .padx = 10, .pady = 6},
                                [this] { _start_region_pick(); });
    _interp.call({"pack", pick, "-side", "left"});
    region_label = region_row + ".label";
    _interp.call({"label", region_label, "-text", _host.t("rec_no_area_selected"), "-font",
                  _host.font(9), "-bg", COLORS.bg, "-fg", COLORS.text_secondary});
    _interp.call({"pack", region_label, "-side", "left", "-padx", tk::Word{10, 0}});
}

void ScreenRecorderScreen::shown() {
    // Set before the preview is started, because _start_screen_preview() does nothing while the
    // screen is not shown.
    _shown = true;
    _devices.load_if_needed();
    // Listed when first seen rather than while the window is built.
    if (!std::exchange(_list_filled, true)) {
        _rec_kit._refresh_recordings_list(screen_rec.recent);
    }
    _start_screen_preview();
}

void ScreenRecorderScreen::hidden() {
    // Hiding ends the preview only; a recording under way goes on. A grab still running is dropped
    // when it arrives, since the stop raised the generation.
    _shown = false;
    _stop_screen_preview();
}

// A recording counts as busy for as long as screen_rec holds its task; the preview and a region
// pick don't count.
std::optional<std::string> ScreenRecorderScreen::busy() const {
    if (screen_rec.task) {
        return "a screen recording";
    }
    return std::nullopt;
}

void ScreenRecorderScreen::stop() {
    _stop_screen_preview();
    _rec_kit.stop_for_exit(screen_rec);
}

void ScreenRecorderScreen::apply_devices() {
    // Copied so that the combo's positions keep matching this list until the next scan is applied.
    // With "No audio" in front, the device at index 0 is entry 1 of the combo.
    _audio_choices = _devices.audio_devices;
    std::vector<std::string> labels{_host.t("rec_no_audio")};
    for (const core::CaptureDevice& device : _audio_choices) {
        labels.push_back(device.label);
    }
    // Each scan starts over at "No audio": a vanished device is never recorded from.
    fill_combo(_interp, audio_combo, labels);
}

// `mode` should be one of SOURCE_MODES; another value would highlight no button and show no row.
// The running preview needs no notice, since it reads source_mode at its next step.
void ScreenRecorderScreen::_set_screen_source_mode(std::string_view mode) {
    source_mode = std::string(mode);
    for (const std::string_view key : SOURCE_MODES) {
        // at() throws if the button was not built, so build_sources() has to run first.
        ModeButton& button = mode_buttons.at(std::string(key));
        const bool active = key == mode;
        button.image = _host.kit._icon(button.icon, active ? "white" : "dark", 16);
        _interp.call({button.widget, "configure", "-image",
                      button.image ? button.image->name() : "", "-bg",
                      active ? COLORS.accent : COLORS.bg_card, "-fg",
                      active ? std::string_view("white") : COLORS.text});
    }
    // Both rows are taken out first, so at most one shows whatever the mode was before. Tk ignores
    // a forget for a row that is not packed.
    _interp.call({"pack", "forget", window_row, region_row});
    if (mode == "window") {
        _interp.call({"pack", window_row, "-fill", "x", "-pady", tk::Word{0, 10}, "-before",
                      options_anchor});
        // The windows are listed when the mode is first chosen. A filled list is kept on later
        // visits until the user refreshes it, while an empty one is asked for again each time.
        if (_windows.empty()) {
            _refresh_window_list();
        }
    } else if (mode == "region") {
        _interp.call({"pack", region_row, "-fill", "x", "-pady", tk::Word{0, 10}, "-before",
                      options_anchor});
    }
}

void ScreenRecorderScreen::_refresh_window_list() {
    // _windows and the combo's titles are replaced together and in the same order, because
    // chosen_window() finds the window by the position selected. Titles may repeat, so they could
    // not serve as the key.
    _windows = _parts.list_windows();
    std::vector<std::string> titles;
    for (const core::OpenWindow& window : _windows) {
        titles.push_back(window.title);
    }
    fill_combo(_interp, window_combo, titles);
}

std::optional<core::OpenWindow> ScreenRecorderScreen::chosen_window() const {
    // The index is negative when nothing is selected. The upper check keeps the lookup within the
    // list if the combo and _windows ever differ in length.
    const int index = selected_index(_interp, window_combo);
    if (index < 0 || index >= static_cast<int>(_windows.size())) {
        return std::nullopt;
    }
    return _windows[index];
}

void ScreenRecorderScreen::_start_region_pick() {
    // The answer of pick() is not needed: while one pick is under way, another click simply
    // changes nothing.
    _picker.pick([this](std::optional<platform::WindowRect> picked) {
        if (!picked) {
            return;  // the earlier region stays
        }
        // Kept when the mode changes, so returning to the region mode finds it again. The preview
        // and chosen_source() both read it.
        region = picked;
        _interp.call(
            {region_label, "configure", "-text", region_text(*picked), "-fg", COLORS.text});
    });
}

std::string region_text(const platform::WindowRect& region) {
    // A region of 640 by 480 at (100, 50) reads "640×480 (100, 50)".
    return std::to_string(region.w) + "\u00D7" + std::to_string(region.h) + " (" +
           std::to_string(region.x) + ", " + std::to_string(region.y) + ")";
}

// None means that the mode lacks its window or region. The user has then already been told on the
// status line, so the caller only has to give up.
std::optional<core::CaptureSource> ScreenRecorderScreen::chosen_source() {
    core::CaptureSource source;
    source.mode = source_mode;
    if (source_mode == "window") {
        const std::optional<core::OpenWindow> window = chosen_window();
        if (!window) {
            _host.show_status(_host.t("rec_no_window_selected"), "warning");
            return std::nullopt;
        }
        // Both come from the list as last refreshed, so a title changed since then is still the
        // old one here.
        source.title = window->title;
        source.window_id = window->id;
    } else if (source_mode == "region") {
        if (!region) {
            _host.show_status(_host.t("rec_no_area_selected"), "warning");
            return std::nullopt;
        }
        source.x = region->x;
        source.y = region->y;
        source.w = region->w;
        source.h = region->h;
    } else {
        // Also catches a mode that is none of the known ones, so the command builder never sees an
        // unknown name.
        source.mode = "fullscreen";
    }
    return source;
}

core::CaptureScreen ScreenRecorderScreen::capture_screen() const {
    core::CaptureScreen screen;
    // Asked of the main window, this names the display and screen the program itself is on, such
    // as ":0.0". The size is that of the same screen, in pixels.
    screen.display = _interp.call({"winfo", "screen", "."});
    screen.width = static_cast<int>(_interp.call_int({"winfo", "screenwidth", "."}));
    screen.height = static_cast<int>(_interp.call_int({"winfo", "screenheight", "."}));
    return screen;
}

void ScreenRecorderScreen::_toggle_screen_recording() {
    // The start is passed as a callback, so the choices are read only if the kit decides to start.
    _rec_kit.toggle(screen_rec, [this] { _start_screen_recording(); });
}

void ScreenRecorderScreen::_start_screen_recording() {
    const int quality = selected_index(_interp, quality_combo);
    const int fps = selected_index(_interp, fps_combo);
    const int audio = selected_index(_interp, audio_combo);
    core::ScreenRecordOptions options;
    // With nothing selected, index 2 is used, the same number that was passed when this combo and
    // the one for the frame rate were built.
    options.quality = std::string(RECORDING_QUALITY_KEYS.at(quality < 0 ? 2 : quality));
    options.fps = std::stoi(std::string(FPS_OPTIONS.at(fps < 0 ? 2 : fps)));
    // Entry 0 is "No audio"; the sources follow in the scan's order.
    if (audio > 0 && audio <= static_cast<int>(_audio_choices.size())) {
        // Entry 1 of the combo is _audio_choices[0]. For entry 0, or with nothing selected,
        // audio_device keeps its default.
        options.audio_device = _audio_choices[audio - 1];
    }
    // Settled before a path is made, so a missing window or region ends the start early.
    options.source = chosen_source();
    if (!options.source) {
        return;
    }
    std::filesystem::path output;
    std::vector<std::string> cmd;
    try {
        // The screen query, the path and the command share one try block: if one of them throws,
        // the message goes to start_failed and no recording is begun.
        options.screen = capture_screen();
        output = core::new_recording_path(_host.settings, "screen", "mp4");
        cmd = core::build_screen_record_cmd(core::get_ffmpeg_path(), output, options);
    } catch (const std::exception& error) {
        _rec_kit.start_failed(error.what());
        return;
    }
    // The command was built from `output`, so both name the same file; they are moved only here,
    // when neither is needed any more.
    _rec_kit.start_recording(screen_rec, std::move(cmd), std::move(output));
}

void ScreenRecorderScreen::_pause_screen_recording() {
    _rec_kit.pause_recording(screen_rec);
}

void ScreenRecorderScreen::_stop_screen_recording() {
    // Unlike stop(), which also ends the preview, this touches only the recording.
    _rec_kit.stop_recording(screen_rec);
}

}  // namespace tarvelo::gui
