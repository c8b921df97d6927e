#pragma once

#include <functional>
#include <map>
#include <string>

// What the AI tools reach outside the screen: one place, so tests give fakes.
namespace tarvelo::gui {

// Answers whether an optional module can be used: true, false when it (or something it
// needs) is missing, or a thrown failure of any other kind.
using DependencyProbe = std::function<bool()>;
using DependencyProbes = std::map<std::string, DependencyProbe, std::less<>>;

// The program's modules: speech recognition ("faster_whisper"), the read-aloud voice
// ("edge_tts") and the Telegram client ("telegram") are built in, so each answers true.
DependencyProbes built_in_dependency_probes();

struct AiServices {
    DependencyProbes probes = built_in_dependency_probes();
};

}  // namespace tarvelo::gui
