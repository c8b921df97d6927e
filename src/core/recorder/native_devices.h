#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/recorder/capture_commands.h"

namespace tarvelo::core {

// The cameras (V4L2 nodes that capture video), as "v4l2" devices labelled with the
// driver's card name. Throws std::runtime_error when the nodes cannot be looked at.
std::vector<CaptureDevice> list_v4l2_cameras();

// The sound sources: PulseAudio's (through pactl, within `limit`) when a sound server
// answers, else the ALSA capture devices of the sound cards. Throws std::runtime_error
// naming both failures when neither can be listed.
std::vector<CaptureDevice> list_sound_sources(
    std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace tarvelo::core
