/*
 * Lists cameras from the V4L2 nodes, and sound sources from PulseAudio with ALSA as the fallback.
 * Each source is mapped to a CaptureDevice whose format and input ffmpeg can open, and a failure
 * leaves as an exception.
 */
#include "core/recorder/native_devices.h"

#include <stdexcept>

#include "core/recorder/device_text.h"
#include "platform/alsa_devices.h"
#include "platform/v4l2_devices.h"
#include "support/child.h"

namespace tarvelo::core {

namespace {

std::vector<CaptureDevice> pulse_sources(std::chrono::milliseconds limit) {
    support::ChildOptions options;
    options.argv = {"pactl", "-f", "json", "list", "sources"};
    options.time_limit = limit;
    // Untranslated texts, whatever the user's language.
    options.environment = {{"LC_ALL", "C"}};
    const auto result = support::run(options);
    // Checked before parsing, so a failed run reports pactl's own error text rather than a JSON
    // error.
    if (!result.exit.succeeded()) {
        const std::string why = decode_console_bytes(result.err);
        throw std::runtime_error("pactl failed" + (why.empty() ? std::string() : ": " + why));
    }
    return parse_pactl_sources(decode_console_bytes(result.out));
}

std::vector<CaptureDevice> alsa_sources() {
    std::vector<CaptureDevice> devices;
    // Card 1, device 0 becomes "plughw:1,0".
    for (const auto& capture : platform::list_alsa_captures()) {
        // plughw converts rate and sample format, which bare hw devices often refuse.
        devices.push_back(
            {capture.name, "alsa",
             "plughw:" + std::to_string(capture.card) + "," + std::to_string(capture.device)});
    }
    return devices;
}

}  // namespace

std::vector<CaptureDevice> list_v4l2_cameras() {
    std::vector<CaptureDevice> devices;
    for (const auto& node : platform::list_camera_nodes()) {
        const std::string path = node.path.string();
        // The path doubles as the label when the driver gives no card name, so no entry is shown
        // blank.
        devices.push_back({node.card.empty() ? path : node.card, "v4l2", path});
    }
    return devices;
}

std::vector<CaptureDevice> list_sound_sources(std::chrono::milliseconds limit) {
    std::string pulse_failure;
    try {
        // An empty list is an answer too: ALSA is asked only when this throws. The failure text is
        // kept because the final error names both causes.
        return pulse_sources(limit);
    } catch (const std::exception& error) {
        pulse_failure = error.what();
    }
    try {
        return alsa_sources();
    } catch (const std::exception& error) {
        throw std::runtime_error("No sound server (" + pulse_failure + ") and no ALSA (" +
                                 error.what() + ")");
    }
}

}  // namespace tarvelo::core
