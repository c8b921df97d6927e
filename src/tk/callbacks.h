#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tk/event.h"

struct Tcl_Interp;

namespace tarvelo::tk {

class Interp;

// Runs when Tcl calls the command; receives the words after the command name.
using CommandFn = std::function<void(const std::vector<std::string>& args)>;
using EventFn = std::function<void(const Event& event)>;

struct CommandRecord;

// The Tcl commands that run C++ callables. Used through Interp.
//
// A command tied to a widget is deleted when that widget is destroyed. A callable stays alive
// until its call returns, even when the call deletes its own command (a Close button that
// destroys its dialog). Exceptions never reach Tcl: they are written to stderr and the event
// loop goes on.
class Callbacks {
  public:
    explicit Callbacks(Interp& interp);
    ~Callbacks();
    Callbacks(const Callbacks&) = delete;
    Callbacks& operator=(const Callbacks&) = delete;

    std::string create(CommandFn fn, std::string_view owner);
    void remove(std::string_view name);

    std::string bind(std::string_view tag, std::string_view sequence, EventFn fn, bool add);
    std::string event_script(EventFn fn, std::string_view owner);

  private:
    friend struct CommandRecord;

    Interp& _interp;
    std::unordered_map<std::string, CommandRecord*> _records;
    // Command bound by bind() for each "tag sequence", so that binding again replaces it.
    std::unordered_map<std::string, std::string> _bound;
};

}  // namespace tarvelo::tk
