#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::platform {

// A sound card's capture device, for ffmpeg's "-f alsa -i hw:CARD,DEVICE".
struct AlsaCapture {
    int card = 0;
    int device = 0;
    std::string name;  // "ALC887-VC Analog"
    bool operator==(const AlsaCapture&) const = default;
};

// The kernel's sound listing is missing or unreadable: no sound cards are known.
class AlsaListError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The capture devices of a /proc/asound/pcm text ("00-01: id : name : playback 1 :
// capture 1"), in its order. Lines of another form are skipped.
std::vector<AlsaCapture> parse_alsa_pcm(std::string_view text);

// Reads `pcm_file`; throws AlsaListError when it cannot.
std::vector<AlsaCapture> list_alsa_captures(
    const std::filesystem::path& pcm_file = "/proc/asound/pcm");

}  // namespace tarvelo::platform
