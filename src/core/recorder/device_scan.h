#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/recorder/capture_commands.h"

namespace tarvelo::core {

// Why a scan gave no device list at all.
enum class ScanError {
    ffmpeg_not_found,  // the native listing failed and there is no ffmpeg (yet)
    scan_timeout,      // the native listing failed and ffmpeg's did not end in time
    scan_failed,       // no way produced a list
};

// "ffmpeg_not_found", "scan_timeout", "scan_failed".
std::string_view scan_error_code(ScanError error);

struct DeviceScanResult {
    std::vector<CaptureDevice> video_devices;
    std::vector<CaptureDevice> audio_devices;
    // Set: both lists are empty. Unset: a listing ran; the lists may still be empty.
    std::optional<ScanError> error;
    // Grows with every scan this process starts, so of two overlapping scans the
    // caller keeps the later one's answer, whichever ends last.
    std::uint64_t sequence = 0;
};

struct DeviceScanOptions {
    // The native listings; each throws when its kind cannot be listed.
    std::function<std::vector<CaptureDevice>()> list_cameras;
    std::function<std::vector<CaptureDevice>()> list_sound_sources;
    std::function<std::string()> ffmpeg_path;
    // Where device_scan_debug.log goes.
    std::function<std::filesystem::path()> log_dir;
    // For ffmpeg's listings together.
    std::chrono::milliseconds time_limit{20'000};

    // V4L2, PulseAudio or ALSA, get_ffmpeg_path, get_data_dir.
    static DeviceScanOptions of_this_machine();
};

// Lists the cameras and sound sources natively; only when both kinds fail, asks
// ffmpeg (`-sources v4l2`, then `-sources pulse`). Each attempt is written to
// device_scan_debug.log. Blocks up to the time limit, so call it on a worker. Never
// throws: every failure, the ffmpeg lookup's included, is a ScanError.
DeviceScanResult list_capture_devices(
    const DeviceScanOptions& options = DeviceScanOptions::of_this_machine());

}  // namespace tarvelo::core
