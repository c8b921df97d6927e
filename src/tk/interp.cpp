/*
 * Starts Tcl and Tk, runs word lists as commands and converts their results to C++ types. The
 * typed calls all go through call_obj, which turns a failure into an Error and leaves the
 * interpreter's result empty. Commands and bindings are passed on to Callbacks, delayed work to
 * Timers. Teardown follows a fixed order, because destroying windows can still run callbacks that
 * use the other parts.
 */
#include "tk/interp.h"

#include <tcl.h>
#include <tk.h>

#include <vector>

#include "tk/detail.h"
#include "tk/post_queue.h"
#include "tk/timers.h"

namespace tarvelo::tk {
namespace {

Tcl_Interp* start_tcl_and_tk(const char* argv0) {
    Tcl_FindExecutable(argv0);
    Tcl_Interp* interp = Tcl_CreateInterp();
    if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
        // Copied first, since the text belongs to the interpreter deleted on the next line.
        const std::string message = Tcl_GetStringResult(interp);
        Tcl_DeleteInterp(interp);
        throw Error("Tk could not start: " + message);
    }
    return interp;
}

}  // namespace

// Members are built in the order the class declares them, so Callbacks receives an Interp whose
// `_interp` is already set. `_alive` comes after it, so the Callbacks constructor must not call
// ref().
Interp::Interp(const char* argv0)
    : _interp(start_tcl_and_tk(argv0)),
      _posts(std::make_shared<detail::PostQueue>()),
      _timers(std::make_unique<Timers>()),
      _callbacks(std::make_unique<Callbacks>(*this)) {}

Interp::~Interp() {
    // Windows go first: their <Destroy> bindings still run with everything in place, and
    // the commands tied to them are deleted on the way.
    if (const Tk_Window main = Tk_MainWindow(_interp); main != nullptr) {
        // Skipped when the main window is already gone, as it is after main_loop ended because the
        // last window closed.
        Tk_DestroyWindow(main);
    }
    Tcl_ResetResult(_interp);
    _posts->close();
    _timers.reset();
    // Photos and variables that outlive us now leave Tcl's objects to the interpreter's end.
    _alive.reset();
    // Deletes the commands that remain. `_callbacks` is not reset above: as a member it is
    // destroyed after this body, so it still exists while they go.
    Tcl_DeleteInterp(_interp);
}

Obj Interp::call_obj(std::span<const Word> words) {
    std::vector<Tcl_Obj*> objv;
    objv.reserve(words.size());
    // Each word holds a reference, so no count is zero while Tcl_EvalObjv runs.
    for (const Word& word : words) {
        objv.push_back(word.obj().get());
    }
    // The global flag makes the command see global variables even when a callback inside a Tcl
    // procedure makes the call.
    const int code =
        Tcl_EvalObjv(_interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    if (code != TCL_OK) {
        detail::throw_result(_interp, code);
    }
    // Takes its reference before the reset, which drops the interpreter's own; in the other order
    // the value could be freed first.
    Obj result(Tcl_GetObjResult(_interp));
    Tcl_ResetResult(_interp);
    return result;
}

std::string Interp::call(std::span<const Word> words) {
    return call_obj(words).str();
}

long long Interp::call_int(std::span<const Word> words) {
    const Obj result = call_obj(words);
    Tcl_WideInt value = 0;
    // Given the interpreter, Tcl writes its conversion message there and throw_result picks it up:
    // a result of "abc" throws an Error, "12" returns 12. The double and bool forms work alike.
    if (Tcl_GetWideIntFromObj(_interp, result.get(), &value) != TCL_OK) {
        detail::throw_result(_interp, TCL_ERROR);
    }
    return value;
}

double Interp::call_double(std::span<const Word> words) {
    const Obj result = call_obj(words);
    double value = 0;
    if (Tcl_GetDoubleFromObj(_interp, result.get(), &value) != TCL_OK) {
        detail::throw_result(_interp, TCL_ERROR);
    }
    return value;
}

bool Interp::call_bool(std::span<const Word> words) {
    const Obj result = call_obj(words);
    int value = 0;
    // Takes Tcl's boolean spellings, such as "1", "yes" and "on", and leaves 0 or 1 in `value`.
    if (Tcl_GetBooleanFromObj(_interp, result.get(), &value) != TCL_OK) {
        detail::throw_result(_interp, TCL_ERROR);
    }
    return value != 0;
}

std::vector<std::string> Interp::call_list(std::span<const Word> words) {
    return call_obj(words).elements();
}

std::string Interp::command(CommandFn fn, std::string_view owner) {
    return _callbacks->create(std::move(fn), owner);
}

void Interp::delete_command(std::string_view name) {
    _callbacks->remove(name);
}

std::string Interp::bind(std::string_view tag, std::string_view sequence, EventFn fn) {
    return _callbacks->bind(tag, sequence, std::move(fn), false);
}

std::string Interp::bind_add(std::string_view tag, std::string_view sequence, EventFn fn) {
    return _callbacks->bind(tag, sequence, std::move(fn), true);
}

std::string Interp::event_script(EventFn fn, std::string_view owner) {
    return _callbacks->event_script(std::move(fn), owner);
}

TimerId Interp::after(std::chrono::milliseconds delay, std::function<void()> fn) {
    return _timers->after(delay, std::move(fn));
}

TimerId Interp::after_idle(std::function<void()> fn) {
    return _timers->after_idle(std::move(fn));
}

void Interp::after_cancel(TimerId id) {
    _timers->cancel(id);
}

std::size_t Interp::timers_waiting() const {
    return _timers->waiting();
}

void Interp::main_loop() {
    Tk_MainLoop();
    // No loop is left to run a post, so later ones are refused instead of waiting forever.
    _posts->close();
}

std::string Interp::unique_name(std::string_view prefix) {
    // One counter serves all prefixes: "a" and then "b" give "a1" and "b2".
    return std::string(prefix) + std::to_string(++_next_name);
}

void destroy_if_exists(Interp& interp, const std::string& path) noexcept {
    try {
        if (!path.empty() && interp.call_bool({"winfo", "exists", path})) {
            interp.call({"destroy", path});
        }
    } catch (...) {
        // Tk is on its way out and takes its widgets with it.
    }
}

}  // namespace tarvelo::tk
