#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::core::voice {

struct TtsVoice {
    std::string label;  // "Andrea (Mujer)"
    std::string id;     // the service's name of the voice, "es-EC-AndreaNeural"
};

struct TtsCountry {
    std::string label;  // flag, blank, name: "🇪🇨 Ecuador"
    std::vector<TtsVoice> voices;
};

// The voices text to speech offers, by country, in the order the screen lists them;
// the first voice of a country is the one a change to that country selects. The
// labels hold flags outside the BMP that Tk 8.6 does not hand back byte for byte:
// screens keep the chosen country and voice as indexes into this table.
const std::vector<TtsCountry>& TTS_VOICE_CATALOG();

// The speaking rates offered, slowest first, sent to the service as they stand.
const std::vector<std::string>& TTS_SPEEDS();
inline constexpr std::string_view DEFAULT_TTS_SPEED = "+0%";

// The first voice of the first country: what an unknown choice falls back to.
inline constexpr std::string_view DEFAULT_TTS_VOICE_ID = "es-EC-AndreaNeural";

// The catalogue entry whose label is exactly `label`, or nullptr.
const TtsCountry* find_tts_country(std::string_view label);

// The service name for a chosen voice label: looked up among the voices of the
// country applied last (nullptr while none is), else the label itself when it holds
// "Neural" (already a service name), else DEFAULT_TTS_VOICE_ID. The result is not
// checked here; the voice client refuses a name the service would not take.
std::string tts_voice_id(std::string_view label, const std::vector<TtsVoice>* applied_voices);

}  // namespace tarvelo::core::voice
