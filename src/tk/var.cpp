/*
 * Reads and writes a global Tcl variable directly in the interpreter, keeping no copy of its
 * value. The first on_write() sets a single Tcl trace, which then calls everything in _writers.
 * These operations reach the interpreter through live(), which throws once it is gone; the
 * destructor just returns in that case.
 */
#include "tk/var.h"

#include <tcl.h>

#include "tk/detail.h"

namespace tarvelo::tk {

struct VarTrace {
    // Tcl_UntraceVar2 finds a trace by its flags, function and data, so setting and removing it
    // must use the same flags.
    static constexpr int FLAGS = TCL_GLOBAL_ONLY | TCL_TRACE_WRITES;

    static char* on_write(ClientData data, Tcl_Interp*, const char*, const char*,
                          int flags) noexcept {
        if ((flags & TCL_INTERP_DESTROYED) != 0) {
            return nullptr;
        }
        auto* var = static_cast<Var*>(data);
        // By index, with a copy: a writer may add writers.
        for (std::size_t i = 0; i < var->_writers.size(); ++i) {
            // The size is read anew each round, so a writer added during the pass runs in it too.
            // Catching inside the loop lets the later writers run after one has thrown.
            try {
                const std::function<void()> writer = var->_writers[i];
                writer();
            } catch (...) {
                detail::report_callback_exception();
            }
        }
        // Null lets the write stand; any other value would be taken as an error message and fail
        // it.
        return nullptr;
    }
};

Var::Var(Interp& interp, const Word& value)
    : _interp(interp.ref()), _name("::" + interp.unique_name("tarvelo_var")) {
    set(value);
}

Var::~Var() {
    Interp* interp = _interp.get();
    if (interp == nullptr) {
        return;
    }
    // Tcl holds this object's address in the trace, so the trace must go first.
    if (_traced) {
        Tcl_UntraceVar2(interp->raw(), _name.c_str(), nullptr, VarTrace::FLAGS, VarTrace::on_write,
                        this);
    }
    Tcl_UnsetVar2(interp->raw(), _name.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

Interp& Var::live() const {
    Interp* interp = _interp.get();
    if (interp == nullptr) {
        throw Error("The Tk interpreter is gone.");
    }
    return *interp;
}

std::string Var::get() const {
    Tcl_Obj* value = Tcl_GetVar2Ex(live().raw(), _name.c_str(), nullptr, TCL_GLOBAL_ONLY);
    return value != nullptr ? detail::text_of(value) : std::string();
}

long long Var::get_int() const {
    // Unlike in get(), an unset variable is a Tcl error here, not an empty text.
    return live().call_int({"set", _name});
}

double Var::get_double() const {
    return live().call_double({"set", _name});
}

bool Var::get_bool() const {
    return live().call_bool({"set", _name});
}

void Var::set(const Word& value) {
    Tcl_Interp* interp = live().raw();
    if (Tcl_SetVar2Ex(interp, _name.c_str(), nullptr, value.obj().get(),
                      TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) == nullptr) {
        detail::throw_result(interp, TCL_ERROR);
    }
}

void Var::on_write(std::function<void()> fn) {
    Interp& interp = live();
    if (!_traced) {
        if (Tcl_TraceVar2(interp.raw(), _name.c_str(), nullptr, VarTrace::FLAGS, VarTrace::on_write,
                          this) != TCL_OK) {
            detail::throw_result(interp.raw(), TCL_ERROR);
        }
        // Set only after Tcl has accepted the trace, so a failed call can be repeated.
        _traced = true;
    }
    _writers.push_back(std::move(fn));
}

}  // namespace tarvelo::tk
