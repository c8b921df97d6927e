#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tk/interp.h"

namespace tarvelo::tk {

// A global Tcl variable with a generated name, for -textvariable, -variable and the like.
// Tk thread only. Its traces are removed and the variable unset when the Var goes; after
// the Interp is gone that is left to the Interp's end.
class Var {
  public:
    explicit Var(Interp& interp, const Word& value = "");
    ~Var();
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;

    // The fully qualified name to give widgets.
    const std::string& name() const noexcept { return _name; }

    // Empty text when a script has unset the variable.
    std::string get() const;
    // These throw Error when the value is no such number or boolean.
    long long get_int() const;
    double get_double() const;
    bool get_bool() const;
    // Accepts text, numbers (a bool becomes 1 or 0) and lists, like any Word.
    void set(const Word& value);

    // Calls `fn` after every write, from C++, a script or a widget.
    void on_write(std::function<void()> fn);

  private:
    friend struct VarTrace;
    Interp& live() const;

    InterpRef _interp;
    std::string _name;
    std::vector<std::function<void()>> _writers;
    bool _traced = false;
};

}  // namespace tarvelo::tk
