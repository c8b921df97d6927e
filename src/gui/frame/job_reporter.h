#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "tk/interp.h"

// How a worker's results reach a screen.
//
// Contract:
// - A screen owns a LifetimeToken. Whatever it hands to a worker or to a callback that
//   may come after it is gone holds a LifetimeWatch instead of `this` alone.
// - For each job it makes a JobReporter from its interp, its token and a test "is this
//   job still the current one?" (run on the Tk thread). post() may be called from any
//   thread; the function runs on the Tk thread only while the screen lives and the job
//   is current, so nothing of a cancelled or replaced job reaches the screen.
// - Reports that come faster than a screen can draw (progress) go through a
//   LatestReportGate: one post waits at a time, newer reports replace the waiting one,
//   and after each shown report the gate stays shut for a short interval.
namespace tarvelo::gui {

class LifetimeWatch {
  public:
    LifetimeWatch() = default;
    // Tk thread: false once the owner's token is gone.
    bool alive() const noexcept { return !_alive.expired(); }

  private:
    friend class LifetimeToken;
    explicit LifetimeWatch(std::weak_ptr<const void> alive) : _alive(std::move(alive)) {}
    std::weak_ptr<const void> _alive;
};

// Held by an owner on the Tk thread; its watches see it end with the owner, or at end().
class LifetimeToken {
  public:
    LifetimeToken() = default;
    LifetimeToken(const LifetimeToken&) = delete;
    LifetimeToken& operator=(const LifetimeToken&) = delete;

    LifetimeWatch watch() const { return LifetimeWatch(_alive); }
    // Ends it early: an owner's destructor calls this before tearing down what the
    // watchers' callbacks would touch.
    void end() noexcept { _alive.reset(); }

  private:
    std::shared_ptr<const void> _alive = std::make_shared<int>(0);
};

class JobReporter {
  public:
    using IsCurrent = std::function<bool()>;

    JobReporter(const tk::Interp& interp, LifetimeWatch owner, IsCurrent is_current)
        : _poster(interp.poster()), _owner(std::move(owner)), _is_current(std::move(is_current)) {}

    // Tk thread: runs `fn` now when the owner lives and the job is current.
    void run_if_current(const std::function<void()>& fn) const {
        if (_owner.alive() && (!_is_current || _is_current())) {
            fn();
        }
    }

    // Any thread: run_if_current on the Tk thread, later. Refused quietly once the
    // event loop has ended.
    void post(std::function<void()> fn) const {
        _poster.post([reporter = *this, fn = std::move(fn)] { reporter.run_if_current(fn); });
    }

  private:
    tk::Poster _poster;
    LifetimeWatch _owner;
    IsCurrent _is_current;
};

// The newest-report-only gate. `show` runs on the Tk thread, through the reporter.
template <typename Report>
class LatestReportGate {
  public:
    using Show = std::function<void(const Report& report)>;

    LatestReportGate(tk::Interp& interp, JobReporter reporter, std::chrono::milliseconds interval,
                     Show show)
        : _state(std::make_shared<State>(interp, std::move(reporter), interval, std::move(show))) {}

    // Any thread.
    void offer(Report report) const {
        {
            const std::lock_guard lock(_state->mutex);
            _state->latest = std::move(report);
            if (std::exchange(_state->waiting, true)) {
                return;
            }
        }
        _state->reporter.post([state = _state] { show_next(state); });
    }

  private:
    struct State {
        State(tk::Interp& interp_, JobReporter reporter_, std::chrono::milliseconds interval_,
              Show show_)
            : interp(&interp_),
              reporter(std::move(reporter_)),
              interval(interval_),
              show(std::move(show_)) {}

        tk::Interp* interp;
        JobReporter reporter;
        std::chrono::milliseconds interval;
        Show show;
        std::mutex mutex{};
        std::optional<Report> latest{};
        bool waiting = false;  // a post or the interval's timer is under way
    };

    // Tk thread, owner alive and job current.
    static void show_next(const std::shared_ptr<State>& state) {
        std::optional<Report> report;
        {
            const std::lock_guard lock(state->mutex);
            report = std::exchange(state->latest, std::nullopt);
            if (!report) {
                state->waiting = false;
                return;
            }
        }
        state->show(*report);
        // The gate stays shut until the timer: reports meanwhile only replace the newest.
        state->interp->after(state->interval, [state] {
            state->reporter.run_if_current([&state] { show_next(state); });
        });
    }

    std::shared_ptr<State> _state;
};

}  // namespace tarvelo::gui
