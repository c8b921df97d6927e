#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/voice/voice_client.h"

// What the AI tools use of spoken output: one narrow call, so tests give a fake.
namespace tarvelo::core {

class SpeechSynth {
  public:
    virtual ~SpeechSynth() = default;

    // How long speaking `chunks` chunks may take in all.
    virtual std::chrono::milliseconds time_limit(std::size_t chunks) const = 0;

    // Speaks the chunks in turn, with the voice at the service's own speed, into one
    // MP3 at `target`, which appears (replacing a file of that name) only complete and
    // holding audio. Blocks the calling worker. Throws voice::VoiceError with a sentence
    // (voice::VoiceTimeout when a time limit ran out), or voice::VoiceCancelled once
    // `cancel` is asked.
    virtual void speak_to_file(const std::vector<std::string>& chunks, const std::string& voice_id,
                               const std::filesystem::path& target, std::stop_token cancel) = 0;
};

// The read-aloud voice service, one connection of its own for every call.
class VoiceServiceSynth : public SpeechSynth {
  public:
    // The built-in service, read at each call: a build with a bad address fails the
    // call, not the program's start.
    VoiceServiceSynth() = default;
    explicit VoiceServiceSynth(voice::VoiceClientOptions options);

    std::chrono::milliseconds time_limit(std::size_t chunks) const override;
    void speak_to_file(const std::vector<std::string>& chunks, const std::string& voice_id,
                       const std::filesystem::path& target, std::stop_token cancel) override;

  private:
    const std::optional<voice::VoiceClientOptions> _options;
};

}  // namespace tarvelo::core
