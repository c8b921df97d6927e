/*
 * Judges a transfer by its running byte total, in windows that restart as soon as enough has come,
 * and only when keeps_up is called.
 */
#include "support/speed_watch.h"

#include <cstdio>

namespace tarvelo::support {

SpeedWatch::SpeedWatch(SpeedFloor floor, Clock::time_point start) : _floor(floor), _since(start) {}

bool SpeedWatch::keeps_up(std::uint64_t bytes, Clock::time_point now) {
    if (_floor.bytes_per_second == 0)
        return true;
    const double seconds = std::chrono::duration<double>(_floor.window).count();
    const auto wanted = static_cast<std::uint64_t>(_floor.bytes_per_second * seconds);
    // The bytes are checked before the time, so a late call that finds enough still passes. At
    // 1000 bytes a second over 60 s, a window begun at 50000 bytes needs a total of 110000.
    if (bytes >= _bytes_then + wanted) {
        // A window's worth came: the next window starts here.
        _since = now;
        _bytes_then = bytes;
        return true;
    }
    return now - _since < _floor.window;
}

std::string SpeedWatch::failure_text() const {
    char text[96];
    std::snprintf(text, sizeof text, "Less than %llu bytes a second arrived for %g s",
                  static_cast<unsigned long long>(_floor.bytes_per_second),
                  std::chrono::duration<double>(_floor.window).count());
    return text;
}

}  // namespace tarvelo::support
