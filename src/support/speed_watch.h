#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tarvelo::support {

// The slowest a transfer may go: fewer than `bytes_per_second` on average over a whole
// `window` fails it. A floor of 0 bytes a second fails nothing.
struct SpeedFloor {
    std::uint64_t bytes_per_second = 0;
    std::chrono::milliseconds window{std::chrono::seconds(60)};
};

// Watches one transfer against a floor, from its start: a stalled server fails it
// after one window, and so does one that only trickles.
class SpeedWatch {
  public:
    using Clock = std::chrono::steady_clock;

    explicit SpeedWatch(SpeedFloor floor, Clock::time_point start = Clock::now());

    // `bytes` is all that has arrived by `now`. False once a whole window has passed
    // in which fewer bytes came than the floor asks for.
    bool keeps_up(std::uint64_t bytes, Clock::time_point now = Clock::now());

    // "Less than N bytes a second arrived for S s".
    std::string failure_text() const;

  private:
    SpeedFloor _floor;
    // Where the window being measured began.
    Clock::time_point _since;
    std::uint64_t _bytes_then = 0;
};

}  // namespace tarvelo::support
