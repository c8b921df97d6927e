#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tk/callbacks.h"
#include "tk/error.h"
#include "tk/event.h"
#include "tk/obj.h"
#include "tk/post.h"

struct Tcl_Interp;

namespace tarvelo::tk {

class Timers;
class Interp;

using TimerId = std::uint64_t;

// A link to an Interp that reads as null once the Interp is destroyed, for objects (photos,
// variables) that may outlive it. Tk thread only.
class InterpRef {
  public:
    InterpRef() = default;
    Interp* get() const noexcept { return _alive.expired() ? nullptr : _interp; }

  private:
    friend class Interp;
    InterpRef(Interp* interp, std::weak_ptr<void> alive) : _interp(interp), _alive(alive) {}
    Interp* _interp = nullptr;
    std::weak_ptr<void> _alive;
};

// The Tcl interpreter with Tk, one per process. The thread that makes it is the Tk thread:
// every member except poster() is called there; workers keep a Poster, which outlives the
// Interp. Commands are word lists run with Tcl_EvalObjv, never parsed script.
//
// The only global state is Tcl's own: its library per process, and its event queue, timers
// and idle handlers per thread.
class Interp {
  public:
    // Starts Tcl and Tk; throws Error when Tk cannot start (no display, no Tcl library).
    explicit Interp(const char* argv0 = nullptr);
    ~Interp();
    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;

    // Runs one command, e.g. call({"label", ".l", "-text", title}), and returns its result.
    // Throws Error with Tcl's message when the command fails.
    std::string call(std::span<const Word> words);
    std::string call(std::initializer_list<Word> words) { return call(span(words)); }
    long long call_int(std::span<const Word> words);
    long long call_int(std::initializer_list<Word> words) { return call_int(span(words)); }
    double call_double(std::span<const Word> words);
    double call_double(std::initializer_list<Word> words) { return call_double(span(words)); }
    bool call_bool(std::span<const Word> words);
    bool call_bool(std::initializer_list<Word> words) { return call_bool(span(words)); }
    std::vector<std::string> call_list(std::span<const Word> words);
    std::vector<std::string> call_list(std::initializer_list<Word> words) {
        return call_list(span(words));
    }
    Obj call_obj(std::span<const Word> words);
    Obj call_obj(std::initializer_list<Word> words) { return call_obj(span(words)); }

    // A new Tcl command running `fn`; returns its name, for -command options. With an
    // `owner` widget path (an existing widget, else Error) the command is deleted when that
    // widget is destroyed; without one it lives until delete_command or the Interp's end.
    std::string command(CommandFn fn, std::string_view owner = {});
    void delete_command(std::string_view name);

    // Binds `fn` to `sequence` on a widget path, class, "all" or other bind tag, replacing
    // what was bound there. A widget path ties the command to that widget (a <Destroy>
    // binding's command goes after it has run for the widget itself). Returns the name of
    // the command, which delete_command also accepts.
    std::string bind(std::string_view tag, std::string_view sequence, EventFn fn);
    // Like bind, but adds to the scripts already bound to `sequence` (Tk's "+" form).
    std::string bind_add(std::string_view tag, std::string_view sequence, EventFn fn);
    // The script "cmd %W %x ..." that runs `fn`, for item bindings (canvas, text tags).
    std::string event_script(EventFn fn, std::string_view owner = {});

    // One-shot timers on the Tk thread. A callable is destroyed after it runs or when it is
    // cancelled; cancelling a timer that already ran does nothing.
    TimerId after(std::chrono::milliseconds delay, std::function<void()> fn);
    TimerId after_idle(std::function<void()> fn);
    void after_cancel(TimerId id);
    // How many timers of `after` wait to fire.
    std::size_t timers_waiting() const;

    // The handle worker threads use to hand work to the Tk thread.
    Poster poster() const { return Poster(_posts); }
    // Runs `fn` on a later turn of the loop, as a post from a worker would.
    bool post(std::function<void()> fn) const { return poster().post(std::move(fn)); }

    // Runs Tk's event loop while any window exists; then refuses further posts.
    void main_loop();

    // A name no earlier call returned: prefix followed by a number.
    std::string unique_name(std::string_view prefix);
    InterpRef ref() { return InterpRef(this, _alive); }
    Tcl_Interp* raw() const noexcept { return _interp; }

  private:
    static std::span<const Word> span(std::initializer_list<Word> words) {
        return {words.begin(), words.size()};
    }

    Tcl_Interp* _interp = nullptr;
    std::shared_ptr<detail::PostQueue> _posts;
    std::unique_ptr<Timers> _timers;
    std::unique_ptr<Callbacks> _callbacks;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    std::uint64_t _next_name = 0;
};

// Destroys the widget at `path` when it still exists, and never throws: for destructors,
// which may run after Tk has taken the widget, or Tk itself, away.
void destroy_if_exists(Interp& interp, const std::string& path) noexcept;

}  // namespace tarvelo::tk
