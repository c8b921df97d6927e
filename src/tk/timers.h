#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

namespace tarvelo::tk {

struct TimerRecord;

// One-shot Tcl timer and idle handlers running C++ callables. Used through Interp.
class Timers {
  public:
    Timers();
    // Cancels what has not run yet.
    ~Timers();
    Timers(const Timers&) = delete;
    Timers& operator=(const Timers&) = delete;

    std::uint64_t after(std::chrono::milliseconds delay, std::function<void()> fn);
    std::uint64_t after_idle(std::function<void()> fn);
    void cancel(std::uint64_t id) noexcept;
    // Timers (not idle handlers) that have not fired.
    std::size_t waiting() const noexcept;

  private:
    friend struct TimerRecord;
    std::uint64_t add(std::function<void()> fn, bool idle, int delay_ms);

    std::unordered_map<std::uint64_t, std::unique_ptr<TimerRecord>> _pending;
    std::uint64_t _next_id = 1;
};

}  // namespace tarvelo::tk
