/*
 * Speaks text chunks into a file through a client that lives for one call, and works out that
 * call's time limit from the chunk count and the configured limits.
 */
#include "core/speech_tools/speech_synth.h"

#include "core/voice/speech_file.h"

namespace tarvelo::core {

VoiceServiceSynth::VoiceServiceSynth(voice::VoiceClientOptions options)
    : _options(std::move(options)) {}

std::chrono::milliseconds VoiceServiceSynth::time_limit(std::size_t chunks) const {
    return voice::job_time_limit(_options ? _options->limits : voice::VoiceLimits{}, chunks);
}

void VoiceServiceSynth::speak_to_file(const std::vector<std::string>& chunks,
                                      const std::string& voice_id,
                                      const std::filesystem::path& target, std::stop_token cancel) {
    // Made and dropped on this worker: its end may wait for a name lookup.
    voice::VoiceClient client(_options ? *_options : voice::VoiceClientOptions{});
    // Declared after the client so that it goes first: its destructor waits for a callback in
    // progress, which still uses the client.
    const std::stop_callback on_cancel(cancel, [&client] { client.cancel(); });
    voice::speak_chunks_to_file(client, chunks, voice::VoiceChoice{.voice = voice_id}, target,
                                time_limit(chunks.size()));
}

}  // namespace tarvelo::core
