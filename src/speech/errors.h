#pragma once

#include <stdexcept>
#include <stop_token>

namespace tarvelo::speech {

// A model could not be fetched, verified or read. what() is a sentence for the user.
class ModelError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The media file could not be read or holds no sound. what() is a sentence for the user.
class MediaError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The caller's stop token asked the work to end; nothing is wrong.
class Cancelled : public std::runtime_error {
  public:
    Cancelled() : std::runtime_error("Cancelled.") {}
};

// Between two pieces of long work: ends it once the caller asked.
inline void throw_if_cancelled(const std::stop_token& cancel) {
    if (cancel.stop_requested()) {
        throw Cancelled();
    }
}

}  // namespace tarvelo::speech
