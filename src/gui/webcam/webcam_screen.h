#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/folders.h"
#include "core/recorder/capture_commands.h"
#include "core/tools/tool_lookup.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen.h"
#include "gui/frame/screen_host.h"
#include "gui/recorder/recorder_devices.h"
#include "gui/recorder/recorder_kit.h"
#include "gui/recorder/recorder_state.h"
#include "gui/webcam/camera_feed.h"
#include "gui/webcam/frame_recorder.h"
#include "gui/webcam/webcam_camera.h"
#include "gui/webcam/webcam_finish.h"
#include "gui/webcam/webcam_finish_job.h"

namespace tarvelo::gui {

inline constexpr std::array<std::string_view, 3> RESOLUTION_OPTIONS = {"640x480", "1280x720",
                                                                       "1920x1080"};
inline constexpr std::chrono::milliseconds PREVIEW_POLL_MS{33};
inline constexpr int WEBCAM_RECORD_FPS = 30;

// What the webcam screen works with besides the window; tests put fakes in.
struct WebcamParts {
    RecordingFactory recordings = engine_recordings();
    CameraOpener open_camera = opencv_cameras();
    // Why the camera library cannot be used, empty when it can. Without it there is no
    // preview, and recordings go through ffmpeg alone.
    std::function<std::string()> camera_library_missing = camera_library_problem;
    std::function<std::filesystem::path()> log_dir = [] { return core::get_data_dir(); };
    std::function<std::string()> ffmpeg = [] { return core::get_ffmpeg_path(); };
    std::function<std::string()> ffprobe = [] { return core::get_ffprobe_path(); };
    std::chrono::milliseconds preview_interval = PREVIEW_POLL_MS;
    WebcamFinishLimits limits{};
};

// The video capture section: a camera, a microphone and a resolution, the live camera
// preview, the green control block and the recent webcam recordings. A recording writes
// the preview's own frames (the camera is opened once) while the microphone is recorded
// beside them, and joins the two at the stop; without a preview it is one ffmpeg
// recording of the camera. Tk thread only.
class WebcamScreen : public Screen {
  public:
    WebcamScreen(ScreenHost& host, RecorderDevices& devices, WebcamParts parts = {});
    ~WebcamScreen() override;

    std::string build(const std::string& parent) override { return _build_webcam_section(parent); }
    void shown() override;
    void hidden() override;
    std::optional<std::string> busy() const override;
    // Stops a recording and finishes its file, and completes a pending finish, waiting
    // at most about the exit limits.
    void stop() override;

    std::string _build_webcam_section(const std::string& parent);

    // The preview.
    void _start_webcam_preview();
    void _update_webcam_preview();
    void _pause_webcam_preview();
    void _stop_webcam_preview(bool force = false);
    void _set_preview_message(const std::string& text);

    // Recording.
    void _toggle_webcam_recording();
    void _start_webcam_recording();
    bool _start_webcam_recording_frames();
    void _start_webcam_recording_ffmpeg_fallback(const core::CaptureDevice& device);
    void _pause_webcam_recording();
    void _stop_webcam_recording();
    void _stop_webcam_recording_frames();
    void _on_webcam_finish_done(const WebcamFiles& files, const WebcamFinishResult& result);

    // Whether a frame-written recording runs; its finish may still be pending after.
    bool recording_frames() const { return _frames != nullptr; }
    bool finishing() const { return _finish != nullptr; }
    bool opening_camera() const { return _opening_device.has_value(); }

    RecorderState webcam_rec;
    std::string video_combo;
    std::string audio_combo;
    std::string resolution_combo;
    std::string preview_label;
    std::unique_ptr<CameraFeed> preview_cap;
    std::optional<std::string> preview_device;  // the open camera's node
    int preview_fail_count = 0;
    std::optional<tk::TimerId> preview_job;
    PhotoPtr preview_photo;

  private:
    // A frame-written recording from its start to its stop; the stop hands its files
    // to a finish job and the section is idle again.
    struct FrameRecording {
        std::uint64_t id = 0;
        WebcamFiles files;
        MediaTools tools;  // looked up at the start, so the stop cannot fail
        std::shared_ptr<FrameRecorder> writer;
        std::shared_ptr<Recording> microphone;  // null without a microphone
        std::shared_ptr<AudioWatch> audio;      // null without a microphone
        std::chrono::steady_clock::time_point started;
    };

    // What a camera opening on its worker found.
    struct CameraOpening {
        std::string device;
        std::string library_problem;  // empty when the camera library is there
        std::vector<std::string> log;
        std::unique_ptr<Camera> camera;  // null when it did not open
    };

    void _open_camera(const core::CaptureDevice& camera);
    void _camera_opened(CameraOpening result);
    void _show_camera_library_missing();
    void apply_devices(const std::optional<std::string>& message);
    std::optional<core::CaptureDevice> chosen_camera() const;
    std::optional<core::CaptureDevice> chosen_microphone() const;
    void arm_preview_step();
    // Seconds since the frame-written recording began; 0 without one.
    double recording_seconds() const;
    void show_frame(const cv::Mat& bgr);

    ScreenHost& _host;
    tk::Interp& _interp;
    RecorderDevices& _devices;
    WebcamParts _parts;
    RecorderKit _rec_kit;
    std::string _section;
    int _subscription = 0;
    bool _shown = false;
    bool _list_filled = false;
    std::vector<core::CaptureDevice> _video_choices;
    std::vector<core::CaptureDevice> _audio_choices;
    std::uint64_t _shown_sequence = 0;
    std::optional<std::string> _opening_device;  // the node a worker is opening
    std::uint64_t _opening_id = 0;
    bool _record_when_open = false;       // a start waits for the opening
    std::string _camera_library_problem;  // known after an opening; empty: none found
    std::unique_ptr<FrameRecording> _frames;
    std::uint64_t _recording_id = 0;
    std::shared_ptr<WebcamFinishJob> _finish;
    LifetimeToken _alive;
};

}  // namespace tarvelo::gui
