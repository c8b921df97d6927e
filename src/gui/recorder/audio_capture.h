#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/recorder/capture_commands.h"
#include "gui/frame/screen.h"
#include "gui/frame/screen_host.h"
#include "gui/recorder/recorder_devices.h"
#include "gui/recorder/recorder_kit.h"
#include "gui/recorder/recorder_state.h"

namespace tarvelo::gui {

inline constexpr std::array<std::string_view, 3> AUDIO_CODEC_OPTIONS = {"mp3", "wav", "aac"};
inline constexpr std::array<std::string_view, 4> BITRATE_OPTIONS = {"128", "192", "256", "320"};

// The audio capture section: one sound source recorded as MP3, WAV or AAC with the
// classic REC card, and the recent audio recordings. Tk thread only.
class AudioCaptureScreen : public Screen {
  public:
    AudioCaptureScreen(ScreenHost& host, RecorderDevices& devices,
                       RecordingFactory recordings = engine_recordings());
    ~AudioCaptureScreen() override;

    std::string build(const std::string& parent) override {
        return _build_audio_capture_section(parent);
    }
    void shown() override;
    std::optional<std::string> busy() const override;
    void stop() override;

    std::string _build_audio_capture_section(const std::string& parent);
    void _toggle_audio_recording();
    void _start_audio_recording();
    void _pause_audio_recording();
    void _stop_audio_recording();

    RecorderState audio_cap;
    std::string device_combo;
    std::string codec_combo;
    std::string bitrate_combo;

  private:
    void apply_devices(const std::optional<std::string>& message);

    ScreenHost& _host;
    RecorderDevices& _devices;
    RecorderKit _rec_kit;
    std::string _section;
    int _subscription = 0;
    bool _list_filled = false;
    // The sources the device list offers, in its order.
    std::vector<core::CaptureDevice> _device_choices;
    PhotoPtr _title_icon;
};

}  // namespace tarvelo::gui
