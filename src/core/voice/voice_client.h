#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/voice/sec_ms_gec.h"
#include "core/voice/voice_frames.h"
#include "support/http_client.h"
#include "support/log.h"

namespace tarvelo::core::voice {

// Where the synthesis service listens. The token and the address are kept out of
// every log line.
struct VoiceService {
    std::string host;
    std::string port = "443";
    std::string path;
    std::string client_token;
    // The peer's certificate and host name are always verified.
    support::TlsTrust trust;
};

// The service the program was built for. Throws std::invalid_argument when the
// built-in address is not a wss:// address.
VoiceService built_in_voice_service();

// Every time limit of speech, in one place so tests can shrink them.
struct VoiceLimits {
    // Name lookup, TCP, TLS and the WebSocket upgrade of one connection.
    std::chrono::milliseconds connect{10'000};
    // The longest wait for the next message once the request is sent.
    std::chrono::milliseconds idle{30'000};
    // A whole job of n chunks may take max(job_floor, n * job_per_chunk).
    std::chrono::milliseconds job_floor{120'000};
    std::chrono::milliseconds job_per_chunk{90'000};
};

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Receives each block of MP3 audio as it arrives, on the speaking thread. An
// exception it throws ends the request and leaves speak() as it was thrown.
using AudioSink = std::function<void(std::string_view mp3)>;

struct VoiceClientOptions {
    VoiceService service = built_in_voice_service();
    VoiceLimits limits;
    WallClock clock = [] { return std::chrono::system_clock::now(); };
    // Learned from refusals and shared by every job of the program.
    ClockSkew* skew = &process_clock_skew();
    support::JobId job = 0;
};

// One job's connection to the voice service: its own event loop, driven by the
// thread that calls speak() (the job's worker); cancel() may come from any thread.
class VoiceClient {
  public:
    explicit VoiceClient(VoiceClientOptions options);
    VoiceClient(const VoiceClient&) = delete;
    VoiceClient& operator=(const VoiceClient&) = delete;
    ~VoiceClient();

    // From then on a request still running fails with VoiceTimeout.
    void set_deadline(std::chrono::steady_clock::time_point deadline);

    // Speaks `text` with the choice and hands the audio to `sink` as it comes. The
    // text is escaped and cut into pieces of at most 4096 bytes, each spoken on a
    // connection of its own, in order; blank text sends nothing. A voice or rate
    // the service would not take is refused before anything is sent. Throws
    // VoiceError (a sentence; VoiceTimeout when a limit ran out), VoiceCancelled,
    // or what the sink threw.
    void speak(std::string_view text, const VoiceChoice& choice, const AudioSink& sink);

    // Ends the running speak() with VoiceCancelled, its socket closed, and every
    // later one at once.
    void cancel();

  private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace tarvelo::core::voice
