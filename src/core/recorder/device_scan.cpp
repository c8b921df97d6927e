/*
 * Produces the lists of cameras and sound sources, or an error code when no way of listing worked,
 * and logs what was tried. list_capture_devices numbers the scan and hands it to scan, which runs
 * the two native listings and answers from them as soon as either has worked. Only when both threw
 * does ffmpeg_scan run, turning ffmpeg's text into devices with the device_text helpers. The
 * listings, the ffmpeg lookup and the log folder all come in as callables in DeviceScanOptions.
 * Overlapping scans draw their numbers from one atomic counter, so no two share one.
 */
#include "core/recorder/device_scan.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "core/folders.h"
#include "core/recorder/device_text.h"
#include "core/recorder/native_devices.h"
#include "core/recorder/scan_log.h"
#include "core/tools/tool_lookup.h"
#include "support/child.h"
#include "support/exception_text.h"
#include "support/log.h"

namespace tarvelo::core {

namespace {

using Clock = std::chrono::steady_clock;

const support::Logger logger("device_scan");

// Stands where a log entry otherwise has ffmpeg's argument list, so a reader can tell native
// attempts from ffmpeg runs.
const char* const NATIVE_CMD = "<native enumeration: V4L2 nodes, PulseAudio or ALSA>";

std::atomic<std::uint64_t> last_sequence{0};

std::string failure_text(std::exception_ptr error) {
    const auto text = support::describe_exception(error);
    return text.type_name + ": " + text.message;
}

// One log text per device: label "Integrated Camera", format "v4l2" and input "/dev/video0" give
// "Integrated Camera <v4l2:/dev/video0>".
std::vector<std::string> entry_texts(const std::vector<CaptureDevice>& devices) {
    std::vector<std::string> texts;
    for (const auto& device : devices) {
        texts.push_back(device.label + " <" + device.format + ":" + device.input + ">");
    }
    return texts;
}

// Outcome of one native listing. A null failure means the call returned, perhaps with no devices,
// so test failure and not devices.empty() to learn whether it worked.
struct Listing {
    std::vector<CaptureDevice> devices;
    std::exception_ptr failure;
};

// Keeps an exception as a value, so a throw from the camera listing does not skip the sound
// listing.
Listing try_listing(const std::function<std::vector<CaptureDevice>()>& list) {
    Listing listing;
    try {
        listing.devices = list();
    } catch (...) {
        listing.failure = std::current_exception();
    }
    return listing;
}

ScanRecord failure_record(const std::string& why) {
    ScanRun run;
    run.cmd = NATIVE_CMD;
    run.exception = why;
    return {"", {run}};
}

// Builds a fresh result instead of marking a partial one, which keeps both lists empty whenever
// error is set.
DeviceScanResult failed(ScanError error, std::uint64_t sequence) {
    logger.warn("device scan failed: " + std::string(scan_error_code(error)));
    DeviceScanResult result;
    result.error = error;
    result.sequence = sequence;
    return result;
}

// Asks ffmpeg for the two kinds of sources; the whole record goes to the log.
DeviceScanResult ffmpeg_scan(const DeviceScanOptions& options, ScanRecord& record,
                             std::uint64_t sequence) {
    // A throw from this lookup is not caught here; it travels up to list_capture_devices and
    // becomes scan_failed.
    const std::string ffmpeg = options.ffmpeg_path();
    // One deadline covers both runs: with 20000 ms in all, a v4l2 run of 12000 ms leaves about
    // 8000 ms for pulse.
    const auto deadline = Clock::now() + options.time_limit;
    DeviceScanResult result;
    result.sequence = sequence;
    bool listed = false;
    for (const auto& [format, into] :
         {std::pair{"v4l2", &result.video_devices}, std::pair{"pulse", &result.audio_devices}}) {
        support::ChildOptions child;
        child.argv = {ffmpeg, "-hide_banner", "-sources", format};
        // The first run may have used up the time, and the cast drops fractions of a millisecond,
        // so the remainder can be zero or negative; the child then gets 1 ms.
        child.time_limit =
            std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                     std::chrono::milliseconds(1));
        ScanRun run;
        run.cmd = list_form(child.argv);
        support::CommandResult ran;
        try {
            ran = support::run(child);
        } catch (const support::ProgramNotFound&) {
            run.exception = failure_text(std::current_exception());
            record.runs.push_back(run);
            log_device_scan(options.log_dir, record);
            return failed(ScanError::ffmpeg_not_found, sequence);
        } catch (...) {
            run.exception = failure_text(std::current_exception());
            record.runs.push_back(run);
            log_device_scan(options.log_dir, record);
            return failed(ScanError::scan_failed, sequence);
        }
        run.returncode = ran.exit.exit_code;
        run.out = decode_console_bytes(ran.out);
        run.err = decode_console_bytes(ran.err);
        if (ran.exit.timed_out) {
            // A run cut short is logged with the output it gave but no exit code; the exception
            // text carries the reason.
            run.returncode.reset();
            run.exception = "timeout: ffmpeg did not end within " +
                            std::to_string(options.time_limit.count()) + " ms";
            record.runs.push_back(run);
            log_device_scan(options.log_dir, record);
            return failed(ScanError::scan_timeout, sequence);
        }
        *into = parse_ffmpeg_sources(run.out, format);
        // One format that listed is enough. This tells "no devices found" from "the listing did
        // not work"; ffmpeg's exit code is only logged and has no part in that decision.
        listed = listed || ffmpeg_sources_listed(run.out, run.err);
        record.runs.push_back(std::move(run));
    }
    log_device_scan(options.log_dir, record);
    if (result.video_devices.empty() && result.audio_devices.empty() && !listed) {
        return failed(ScanError::scan_failed, sequence);
    }
    return result;
}

DeviceScanResult scan(const DeviceScanOptions& options, std::uint64_t sequence) {
    // Both listings run before either outcome is looked at, because one success is enough to skip
    // ffmpeg.
    const Listing cameras = try_listing(options.list_cameras);
    const Listing sources = try_listing(options.list_sound_sources);
    if (!cameras.failure || !sources.failure) {
        ScanRun run;
        run.cmd = NATIVE_CMD;
        run.returncode = 0;
        run.out = "video=" + list_form(entry_texts(cameras.devices)) + "\n" +
                  "audio=" + list_form(entry_texts(sources.devices));
        // A kind that failed is listed as empty; the log says why.
        for (const auto& [kind, failure] :
             {std::pair{"video", cameras.failure}, std::pair{"audio", sources.failure}}) {
            if (failure) {
                run.err += std::string(run.err.empty() ? "" : "\n") + kind +
                           " listing failed: " + failure_text(failure);
            }
        }
        log_device_scan(options.log_dir, {"", {run}});
        return {cameras.devices, sources.devices, std::nullopt, sequence};
    }

    // Reached only with both failures set, so there is an exception to describe. It is logged
    // before ffmpeg is tried, which keeps the entry even if the ffmpeg lookup throws.
    const std::string why = failure_text(cameras.failure);
    log_device_scan(options.log_dir, failure_record(why));
    ScanRecord record;
    record.note = "native enumeration (V4L2, PulseAudio, ALSA) failed first with " + why +
                  " - falling back to the ffmpeg-based scan below. It working does not fix why "
                  "the native path failed; that path reads /dev/video* and asks PulseAudio "
                  "through pactl (package pulseaudio-utils), else /proc/asound.";
    return ffmpeg_scan(options, record, sequence);
}

}  // namespace

std::string_view scan_error_code(ScanError error) {
    switch (error) {
        case ScanError::ffmpeg_not_found:
            return "ffmpeg_not_found";
        case ScanError::scan_timeout:
            return "scan_timeout";
        case ScanError::scan_failed:
            break;
    }
    // scan_failed shares this return with values outside the enum, so a code comes back in any
    // case.
    return "scan_failed";
}

DeviceScanOptions DeviceScanOptions::of_this_machine() {
    DeviceScanOptions options;
    options.list_cameras = list_v4l2_cameras;
    // A lambda, because a function pointer does not carry default arguments; called this way, the
    // default limit of 5 s applies.
    options.list_sound_sources = [] { return core::list_sound_sources(); };
    options.ffmpeg_path = get_ffmpeg_path;
    options.log_dir = [] { return get_data_dir(); };
    return options;
}

DeviceScanResult list_capture_devices(const DeviceScanOptions& options) {
    // Taken before any work, so numbers follow the order in which scans start. The first scan gets
    // 1; 0 is left to results that were only default-built.
    const std::uint64_t sequence = ++last_sequence;
    try {
        return scan(options, sequence);
    } catch (...) {
        // The ffmpeg lookup (it makes the tools folder) or anything else: a screen
        // waiting for this answer must get one.
        logger.error("device scan: " + failure_text(std::current_exception()));
        log_device_scan(options.log_dir, failure_record(failure_text(std::current_exception())));
        return failed(ScanError::scan_failed, sequence);
    }
}

}  // namespace tarvelo::core
