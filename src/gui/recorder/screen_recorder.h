#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/recorder/capture_commands.h"
#include "core/recorder/window_list.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen.h"
#include "gui/frame/screen_host.h"
#include "gui/recorder/recorder_devices.h"
#include "gui/recorder/recorder_kit.h"
#include "gui/recorder/recorder_state.h"
#include "gui/recorder/region_picker.h"
#include "gui/recorder/screen_pictures.h"

namespace tarvelo::gui {

// The quality choices by position: text keys, and the engine's quality keys.
inline constexpr std::array<std::string_view, 3> RECORDING_QUALITY_LABELS = {
    "rec_low", "rec_medium", "rec_high"};
inline constexpr std::array<std::string_view, 3> RECORDING_QUALITY_KEYS = {"low", "medium", "high"};
inline constexpr std::array<std::string_view, 4> FPS_OPTIONS = {"15", "24", "30", "60"};

// The source modes, in the order of their buttons.
inline constexpr std::array<std::string_view, 3> SOURCE_MODES = {"fullscreen", "window", "region"};

// What the screen recorder works with besides the window; tests put fakes in.
struct ScreenRecorderParts {
    RecordingFactory recordings = engine_recordings();
    std::shared_ptr<ScreenPictures> pictures = x11_screen_pictures();
    std::function<std::vector<core::OpenWindow>()> list_windows = [] {
        return core::list_open_windows();
    };
    // Where a listed window is now, from a worker; none when it is gone.
    std::function<std::optional<platform::WindowRect>(std::uint64_t id)> window_rect =
        [](std::uint64_t id) { return platform::window_rect(id); };
    // Between a preview picture shown and the next grab, and the retry while a grab is
    // under way.
    std::chrono::milliseconds preview_interval{500};
};

// The screen recorder section: the whole screen, one window or a dragged region, with a
// live preview of the source while the section is shown, quality, frame rate and an
// optional sound source, the green control block and the recent screen recordings.
// Tk thread only.
class ScreenRecorderScreen : public Screen {
  public:
    struct ModeButton {
        std::string widget;
        std::string icon;
        PhotoPtr image;  // the icon it shows
    };

    ScreenRecorderScreen(ScreenHost& host, RecorderDevices& devices,
                         ScreenRecorderParts parts = {});
    ~ScreenRecorderScreen() override;

    std::string build(const std::string& parent) override {
        return _build_screen_recorder_section(parent);
    }
    void shown() override;
    void hidden() override;
    std::optional<std::string> busy() const override;
    void stop() override;

    std::string _build_screen_recorder_section(const std::string& parent);
    void _set_screen_source_mode(std::string_view mode);
    void _refresh_window_list();
    void _start_region_pick();

    void _toggle_screen_recording();
    void _start_screen_recording();
    void _pause_screen_recording();
    void _stop_screen_recording();

    // The live preview: one chain of steps on the Tk thread, each grab on a worker.
    void _start_screen_preview();
    void _update_screen_preview();
    void _apply_screen_preview_frame(const cv::Mat& rgba, std::uint64_t generation);
    void _reschedule_screen_preview(std::chrono::milliseconds delay);
    void _stop_screen_preview();

    RecorderState screen_rec;
    std::string quality_combo;
    std::string fps_combo;
    std::string audio_combo;
    std::string source_mode = "fullscreen";
    std::map<std::string, ModeButton, std::less<>> mode_buttons;
    std::string options_anchor;
    std::string window_row;
    std::string window_combo;
    std::string region_row;
    std::string region_label;
    std::optional<platform::WindowRect> region;
    std::string preview_label;
    std::optional<tk::TimerId> preview_job;
    PhotoPtr preview_photo;
    std::uint64_t preview_generation = 0;
    bool preview_grab_pending = false;

  private:
    void build_sources(const std::string& column);
    void apply_devices();
    std::optional<core::CaptureSource> chosen_source();
    std::optional<core::OpenWindow> chosen_window() const;
    core::CaptureScreen capture_screen() const;

    ScreenHost& _host;
    tk::Interp& _interp;
    RecorderDevices& _devices;
    ScreenRecorderParts _parts;
    RecorderKit _rec_kit;
    RegionPicker _picker;
    std::string _section;
    int _subscription = 0;
    bool _shown = false;
    bool _list_filled = false;
    // The windows the window list offers, in its order.
    std::vector<core::OpenWindow> _windows;
    // The sound sources the audio list offers after its "No audio" entry.
    std::vector<core::CaptureDevice> _audio_choices;
    std::shared_ptr<RoundedField> _window_field;
    std::vector<PhotoPtr> _icons;  // shown by the section's widgets
    LifetimeToken _alive;          // preview frames check it
};

// "300×200 (200, 100)": the size and place of a picked region.
std::string region_text(const platform::WindowRect& region);

}  // namespace tarvelo::gui
