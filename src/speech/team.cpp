#include "speech/team.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "support/thread_priority.h"

namespace tarvelo::speech {
namespace {

// How long a waiting thread spins before it sleeps: well past the gaps between a
// step's loops, as waking a sleeper can take longer than a whole loop.
constexpr auto SPIN = std::chrono::microseconds(1000);

// Returns once `pred()` holds: spinning for SPIN, then asleep on `value` until it moves.
template <class T, class Pred>
void wait_until(const std::atomic<T>& value, const Pred& pred) {
    const auto give_up = std::chrono::steady_clock::now() + SPIN;
    for (int i = 1; !pred(); ++i) {
        _mm_pause();
        if (i % 64 == 0 && std::chrono::steady_clock::now() > give_up) {
            for (T seen = value.load(std::memory_order_acquire); !pred();
                 seen = value.load(std::memory_order_acquire)) {
                value.wait(seen, std::memory_order_acquire);
            }
            return;
        }
    }
}

// Set on the team's members, and on a caller during its run: a run from there is nested.
thread_local bool inside_a_run = false;

}  // namespace

Team& Team::shared() {
    // Never destroyed: a transcription may still be running on its thread while the
    // process exits, and its members end with the process.
    static Team& team = *new Team;
    return team;
}

Team::~Team() {
    stop_members();
}

void Team::resize(int size) {
    std::lock_guard lock(_running);
    size = std::max(size, 1);
    if (size == _size) {
        return;
    }
    stop_members();
    _size = 1;
    // A member started late must still take the first run after this.
    const unsigned first_seen = _generation.load();
    try {
        for (int part = 1; part < size; ++part) {
            _members.emplace_back([this, part, first_seen] { serve(part, first_seen); });
        }
    } catch (const std::system_error&) {
        stop_members();  // the caller then runs everything alone
        return;
    }
    _failures.assign(size, nullptr);
    _size = size;
}

void Team::stop_members() {
    _stopping.store(true);
    _generation.fetch_add(1, std::memory_order_release);
    _generation.notify_all();
    for (auto& member : _members) {
        member.join();
    }
    _members.clear();
    _stopping.store(false);
}

void Team::serve(int part, unsigned seen) {
    support::lower_thread_priority(COMPUTE_NICE);
    inside_a_run = true;
    for (;;) {
        wait_until(_generation,
                   [&] { return _generation.load(std::memory_order_acquire) != seen; });
        seen = _generation.load(std::memory_order_acquire);
        if (_stopping.load()) {
            return;
        }
        run_part(part);
        if (_unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            _unfinished.notify_all();
        }
    }
}

void Team::run_part(int part) noexcept {
    const int begin = static_cast<int>(std::int64_t(_count) * part / _size);
    const int end = static_cast<int>(std::int64_t(_count) * (part + 1) / _size);
    if (begin == end) {
        return;
    }
    try {
        _range(_context, begin, end);
    } catch (...) {
        _failures[part] = std::current_exception();
    }
}

void Team::run(int count, const void* context, Range range) {
    std::unique_lock lock(_running, std::try_to_lock);
    if (inside_a_run || !lock.owns_lock() || _size == 1 || count < 2) {
        range(context, 0, count);
        return;
    }
    _context = context;
    _range = range;
    _count = count;
    _unfinished.store(_size - 1, std::memory_order_relaxed);
    _generation.fetch_add(1, std::memory_order_release);
    _generation.notify_all();
    inside_a_run = true;
    run_part(0);
    inside_a_run = false;
    wait_until(_unfinished, [&] { return _unfinished.load(std::memory_order_acquire) == 0; });
    std::exception_ptr first;
    for (auto& failure : _failures) {
        if (failure && !first) {
            first = failure;
        }
        failure = nullptr;
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

}  // namespace tarvelo::speech
