/*
 * Runs device scans on a worker thread and shares the results with subscribed screens. A request
 * goes through _load_devices_async, which raises _devices_loading and starts the worker; the
 * result is posted back to _apply_devices, which stores it, tells the subscribers and starts one
 * more scan if another was asked for meanwhile. The public lists, flags and last_message let a
 * screen that subscribes late show the latest result.
 */
#include "gui/recorder/recorder_devices.h"

#include <array>
#include <thread>

#include "core/folders.h"
#include "support/exception_text.h"
#include "support/log.h"

namespace tarvelo::gui {

namespace {

const support::Logger logger("recorder");

}  // namespace

// Errors are checked first, because a failed scan may have empty lists too. One device of either
// kind is enough for no message: a camera without any sound source returns nullopt.
std::optional<std::string> scan_message_key(const core::DeviceScanResult& result) {
    if (result.error) {
        switch (*result.error) {
            case core::ScanError::ffmpeg_not_found:
                return "rec_ffmpeg_preparing";
            case core::ScanError::scan_timeout:
                return "rec_scan_timeout";
            case core::ScanError::scan_failed:
                return "rec_scan_failed";
        }
    }
    if (result.video_devices.empty() && result.audio_devices.empty()) {
        return "rec_no_devices";
    }
    return std::nullopt;
}

RecorderDevices::RecorderDevices(ScreenHost& host, Scan scan)
    : _host(host), _scan(std::move(scan)) {}

RecorderDevices::~RecorderDevices() {
    // Ends the watches handed to scan reporters and log callbacks, so late results no longer reach
    // this object.
    _alive.end();
}

RecorderDevices::Scan RecorderDevices::system_scan() {
    return [] { return core::list_capture_devices(); };
}

int RecorderDevices::subscribe(Subscriber subscriber) {
    const int id = _next_id++;
    _subscribers.emplace(id, std::move(subscriber));
    return id;
}

void RecorderDevices::unsubscribe(int id) {
    _subscribers.erase(id);
}

void RecorderDevices::_load_devices_async() {
    // A flag rather than a count: three requests during one scan lead to a single further scan.
    if (_devices_loading) {
        // Two scans at once would write the scan log together.
        _scan_again = true;
        return;
    }
    for (const auto& [id, subscriber] : _subscribers) {
        if (subscriber.scan_started) {
            subscriber.scan_started();
        }
    }
    _devices_loading = true;
    _set_scanning_ui(true);
    _host.show_status(_host.t("rec_detecting_devices"), "info");

    // Captured by value and compared with the current number, so the reporter can tell this scan
    // from a later one.
    const std::uint64_t number = ++_scan_number;
    JobReporter reporter(_host.interp, _alive.watch(),
                         [this, number] { return _scan_number == number; });
    // The worker touches nothing of ours: the result reaches us through the post, which
    // runs only while we live.
    std::thread([this, scan = _scan, reporter] {
        core::DeviceScanResult result;
        try {
            result = scan();
        } catch (...) {
            // The scan reports its own failures; this is one it did not foresee.
            logger.error("device scan failed: " +
                         support::describe_exception(std::current_exception()).message);
            result = core::DeviceScanResult{};
            result.error = core::ScanError::scan_failed;
        }
        reporter.post([this, result = std::move(result)] { _apply_devices(result); });
    }).detach();
}

void RecorderDevices::load_if_needed() {
    if (!_devices_loaded && !_devices_loading) {
        _load_devices_async();
    }
}

void RecorderDevices::_refresh_devices() {
    // Ignored during a scan, unlike a direct call to _load_devices_async, which would queue
    // another.
    if (_devices_loading) {
        return;
    }
    _devices_loaded = false;
    _load_devices_async();
}

void RecorderDevices::tools_installed() {
    // The error of the last finished scan remains during a new one, so tools arriving in mid-scan
    // queue a repeat.
    if (_devices_scan_error == "ffmpeg_not_found") {
        _load_devices_async();
    }
}

void RecorderDevices::_apply_devices(const core::DeviceScanResult& result) {
    // Cleared first, or the repeat scan at the end would only queue itself again.
    _devices_loading = false;
    _set_scanning_ui(false);
    _devices_scan_error = result.error
                              ? std::optional<std::string>(core::scan_error_code(*result.error))
                              : std::nullopt;
    // Only a missing ffmpeg leaves this false, so load_if_needed tries again then. A timeout or
    // failed scan counts as loaded and waits for a refresh.
    _devices_loaded = result.error != core::ScanError::ffmpeg_not_found;
    video_devices = result.video_devices;
    audio_devices = result.audio_devices;

    std::optional<std::string> message;
    if (const auto key = scan_message_key(result)) {
        message = _host.t(*key);
    }
    last_message = message;
    // A subscriber may leave (its screen going) while the others are told.
    const auto subscribers = _subscribers;
    for (const auto& [id, subscriber] : subscribers) {
        if (subscriber.applied) {
            subscriber.applied(message);
        }
    }
    _host.show_status(message.value_or(""), message ? "warning" : "info");

    // The flag is reset before the scan starts; left set, each scan would start another without
    // end.
    if (std::exchange(_scan_again, false)) {
        _load_devices_async();
    }
}

// Walks the live map, so a scanning callback must not unsubscribe from within it.
void RecorderDevices::_set_scanning_ui(bool scanning) {
    for (const auto& [id, subscriber] : _subscribers) {
        if (subscriber.scanning) {
            subscriber.scanning(scanning);
        }
    }
}

// Opens each of the two logs that exists, possibly both, and warns only when neither is found.
void RecorderDevices::_open_device_scan_log() {
    std::filesystem::path data;
    try {
        data = core::get_data_dir();
    } catch (const std::exception& error) {
        _host.show_status(_host.t("error") + ": " + error.what(), "error");
        return;
    }
    bool found = false;
    for (const char* name : {"device_scan_debug.log", "webcam_preview_debug.log"}) {
        const std::filesystem::path log = data / name;
        std::error_code ignored;
        // The error_code form doesn't throw: a path that can't be checked counts as absent.
        if (!std::filesystem::exists(log, ignored)) {
            continue;
        }
        found = true;
        // The callback holds its own watch and tests it before using _host, in case it runs after
        // this object is gone.
        const LifetimeWatch alive = _alive.watch();
        try {
            _host.kit._open_path(log, [this, alive](const std::string& message) {
                if (alive.alive()) {
                    _host.show_status(_host.t("error") + ": " + message, "error");
                }
            });
        } catch (const std::exception& error) {
            _host.show_status(_host.t("error") + ": " + error.what(), "error");
        }
    }
    if (!found) {
        _host.show_status(_host.t("rec_log_not_found"), "warning");
    }
}

}  // namespace tarvelo::gui
