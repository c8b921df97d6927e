#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/recorder/device_scan.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen_host.h"

namespace tarvelo::gui {

// The capture devices the recorder screens offer, and the one scan that finds them.
// One per window; the recorder screens (and the window, for the webcam preview)
// subscribe to it. Tk thread only, but for the scan itself, which runs on a worker.
//
// At most one scan runs at a time: a scan asked for while one runs is made right after
// it, once. Each result is applied in one go: the flags and lists below, then every
// subscriber's `scanning(false)`, then every `applied(message)`, then the status line
// (the message as a warning, else cleared).
class RecorderDevices {
  public:
    using Scan = std::function<core::DeviceScanResult()>;

    struct Subscriber {
        // Before the scan's worker starts (the webcam releases its camera).
        std::function<void()> scan_started;
        // The refresh buttons' look: true while a scan runs.
        std::function<void(bool scanning)> scanning;
        // A result was stored; `message` is the scan's warning for the info lines, if any.
        std::function<void(const std::optional<std::string>& message)> applied;
    };

    // `scan` runs on the worker; the program's is core::list_capture_devices.
    explicit RecorderDevices(ScreenHost& host, Scan scan = system_scan());
    ~RecorderDevices();
    RecorderDevices(const RecorderDevices&) = delete;
    RecorderDevices& operator=(const RecorderDevices&) = delete;

    static Scan system_scan();

    // Returns an id for unsubscribe; subscribers are told in the order they came.
    int subscribe(Subscriber subscriber);
    void unsubscribe(int id);

    // Starts a scan, or asks for one after the running scan.
    void _load_devices_async();
    // A recorder section is shown: scans while no scan that found ffmpeg has ended.
    void load_if_needed();
    // The refresh buttons: a new scan unless one runs.
    void _refresh_devices();
    // The tools check has installed what was missing: scans again when the last scan
    // found no ffmpeg.
    void tools_installed();
    // Opens device_scan_debug.log and webcam_preview_debug.log, those that exist.
    void _open_device_scan_log();

    bool _devices_loading = false;
    // Filled by a scan that found ffmpeg (empty lists included).
    bool _devices_loaded = false;
    // "ffmpeg_not_found", "scan_timeout", "scan_failed" of the last scan; none when it
    // produced a listing.
    std::optional<std::string> _devices_scan_error;
    std::vector<core::CaptureDevice> video_devices;
    std::vector<core::CaptureDevice> audio_devices;
    // The last ended scan's warning for the info lines, for a section built after it.
    std::optional<std::string> last_message;

  private:
    void _apply_devices(const core::DeviceScanResult& result);
    void _set_scanning_ui(bool scanning);

    ScreenHost& _host;
    Scan _scan;
    std::map<int, Subscriber> _subscribers;
    int _next_id = 1;
    bool _scan_again = false;
    std::uint64_t _scan_number = 0;
    LifetimeToken _alive;
};

// The scan's warning for the outcome: ffmpeg missing, timed out, failed, or nothing
// found at all; none when a device was found. A text key.
std::optional<std::string> scan_message_key(const core::DeviceScanResult& result);

}  // namespace tarvelo::gui
