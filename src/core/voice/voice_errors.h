#pragma once

#include <stdexcept>
#include <string>

namespace tarvelo::core::voice {

// A speech request failed; what() is a sentence fit for the status line.
class VoiceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The service broke the protocol. detail() says how, for the log.
class ProtocolError : public VoiceError {
  public:
    explicit ProtocolError(std::string detail)
        : VoiceError("The voice service sent a message this program does not understand."),
          _detail(std::move(detail)) {}
    const std::string& detail() const noexcept { return _detail; }

  private:
    std::string _detail;
};

// A time limit ran out: connecting, waiting for the next message, or the whole job.
class VoiceTimeout : public VoiceError {
  public:
    using VoiceError::VoiceError;
};

// cancel() stopped the request. An outcome, not a failure.
class VoiceCancelled : public std::runtime_error {
  public:
    VoiceCancelled() : std::runtime_error("The speech request was cancelled.") {}
};

// The text every request that ends without audio fails with.
inline constexpr const char* NO_AUDIO_MESSAGE = "No audio data received from server.";

}  // namespace tarvelo::core::voice
