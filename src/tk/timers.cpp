/*
 * Each callable lives in a TimerRecord owned by _pending, while Tcl holds the record's raw address
 * as callback data. A record therefore leaves the map either in fire(), when Tcl is done with it,
 * or after withdraw() has made Tcl forget the address.
 */
#include "tk/timers.h"

#include <tcl.h>

#include <algorithm>
#include <climits>

#include "tk/detail.h"

namespace tarvelo::tk {

struct TimerRecord {
    Timers* owner;
    std::uint64_t id;
    bool idle;
    std::function<void()> fn;
    Tcl_TimerToken token = nullptr;

    static void fire(ClientData data) noexcept {
        auto* record = static_cast<TimerRecord*>(data);
        // The callable leaves the record before it runs, so it may cancel or add timers.
        std::function<void()> fn = std::move(record->fn);
        // This frees the record, so nothing below may use it. With the id gone, a callable that
        // cancels itself finds nothing to cancel.
        record->owner->_pending.erase(record->id);
        // An exception must not unwind through Tcl's C frames, and would end the process at this
        // noexcept function.
        try {
            fn();
        } catch (...) {
            detail::report_callback_exception();
        }
    }

    void withdraw() noexcept {
        if (idle) {
            Tcl_CancelIdleCall(fire, this);
        } else {
            Tcl_DeleteTimerHandler(token);
        }
    }
};

Timers::Timers() = default;

Timers::~Timers() {
    for (auto& [id, record] : _pending) {
        record->withdraw();
    }
}

std::uint64_t Timers::after(std::chrono::milliseconds delay, std::function<void()> fn) {
    // A delay of -5 becomes 0, and 3000000000 becomes 2147483647, the most a 32-bit int holds.
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, INT_MAX);
    return add(std::move(fn), false, static_cast<int>(ms));
}

std::uint64_t Timers::after_idle(std::function<void()> fn) {
    return add(std::move(fn), true, 0);
}

void Timers::cancel(std::uint64_t id) noexcept {
    const auto found = _pending.find(id);
    if (found == _pending.end()) {
        return;
    }
    found->second->withdraw();
    _pending.erase(found);
}

std::size_t Timers::waiting() const noexcept {
    return static_cast<std::size_t>(std::count_if(
        _pending.begin(), _pending.end(), [](const auto& entry) { return !entry.second->idle; }));
}

std::uint64_t Timers::add(std::function<void()> fn, bool idle, int delay_ms) {
    const std::uint64_t id = _next_id++;
    auto record = std::make_unique<TimerRecord>(
        TimerRecord{.owner = this, .id = id, .idle = idle, .fn = std::move(fn)});
    // The address stays valid when the map rehashes, since only the unique_ptr belongs to the
    // map's entry.
    TimerRecord* raw = record.get();
    _pending.emplace(id, std::move(record));
    if (idle) {
        Tcl_DoWhenIdle(TimerRecord::fire, raw);
    } else {
        raw->token = Tcl_CreateTimerHandler(delay_ms, TimerRecord::fire, raw);
    }
    return id;
}

}  // namespace tarvelo::tk
