#include "tk/callbacks.h"

#include <tcl.h>
#include <tk.h>

#include <memory>

#include "tk/detail.h"
#include "tk/interp.h"

namespace tarvelo::tk {

// Tcl owns a record as the clientData of its command and frees it in on_delete.
struct CommandRecord {
    Callbacks* owner;
    std::string name;
    // Shared so that a running call keeps the callable alive when the command is deleted.
    std::shared_ptr<const CommandFn> fn;
    Tcl_Command token = nullptr;
    Tk_Window window = nullptr;
    std::string bind_key{};

    static int invoke(ClientData data, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) noexcept {
        try {
            const std::shared_ptr<const CommandFn> fn = static_cast<CommandRecord*>(data)->fn;
            std::vector<std::string> args;
            args.reserve(static_cast<std::size_t>(objc > 0 ? objc - 1 : 0));
            for (int i = 1; i < objc; ++i) {
                args.push_back(detail::text_of(objv[i]));
            }
            (*fn)(args);
        } catch (...) {
            detail::report_callback_exception();
        }
        // Even after a failure: an error here would reach bgerror and Tk's error dialog.
        return TCL_OK;
    }

    static void on_delete(ClientData data) noexcept {
        auto* record = static_cast<CommandRecord*>(data);
        if (record->window != nullptr) {
            Tk_DeleteEventHandler(record->window, StructureNotifyMask, on_window_event, record);
        }
        Callbacks& owner = *record->owner;
        owner._records.erase(record->name);
        if (!record->bind_key.empty()) {
            const auto bound = owner._bound.find(record->bind_key);
            if (bound != owner._bound.end() && bound->second == record->name) {
                owner._bound.erase(bound);
            }
        }
        delete record;
    }

    static void on_window_event(ClientData data, XEvent* event) noexcept {
        if (event->type != DestroyNotify) {
            return;
        }
        auto* record = static_cast<CommandRecord*>(data);
        // Tk drops the window's handlers itself once it is destroyed.
        record->window = nullptr;
        Tcl_DeleteCommandFromToken(record->owner->_interp.raw(), record->token);
    }
};

namespace {

Tk_Window find_window(Tcl_Interp* interp, std::string_view path) {
    const Tk_Window main = Tk_MainWindow(interp);
    const Tk_Window window =
        main != nullptr ? Tk_NameToWindow(interp, std::string(path).c_str(), main) : nullptr;
    if (window == nullptr) {
        Tcl_ResetResult(interp);
        throw Error("There is no window \"" + std::string(path) + "\".");
    }
    return window;
}

}  // namespace

Callbacks::Callbacks(Interp& interp) : _interp(interp) {}

// Tcl_DeleteInterp has run the delete procedures of every command by now.
Callbacks::~Callbacks() = default;

std::string Callbacks::create(CommandFn fn, std::string_view owner) {
    Tcl_Interp* interp = _interp.raw();
    const Tk_Window window = owner.empty() ? nullptr : find_window(interp, owner);
    auto record = std::make_unique<CommandRecord>(CommandRecord{
        .owner = this,
        .name = "::" + _interp.unique_name("tarvelo_cb"),
        .fn = std::make_shared<const CommandFn>(std::move(fn)),
        .window = window,
    });
    // From here on Tcl owns the record and frees it through on_delete.
    CommandRecord* owned = record.release();
    owned->token = Tcl_CreateObjCommand(interp, owned->name.c_str(), CommandRecord::invoke, owned,
                                        CommandRecord::on_delete);
    if (window != nullptr) {
        Tk_CreateEventHandler(window, StructureNotifyMask, CommandRecord::on_window_event, owned);
    }
    _records.emplace(owned->name, owned);
    return owned->name;
}

void Callbacks::remove(std::string_view name) {
    const auto found = _records.find(std::string(name));
    if (found != _records.end()) {
        Tcl_DeleteCommandFromToken(_interp.raw(), found->second->token);
    }
}

std::string Callbacks::event_script(EventFn fn, std::string_view owner) {
    auto adapter = [fn = std::move(fn)](const std::vector<std::string>& fields) {
        fn(parse_event(fields));
    };
    return create(std::move(adapter), owner) + " " + EVENT_FIELDS;
}

std::string Callbacks::bind(std::string_view tag, std::string_view sequence, EventFn fn, bool add) {
    const bool widget = tag.starts_with('.');
    // Tk runs a widget's <Destroy> bindings after the widget's commands are gone, so that
    // command is not tied to the widget: it deletes itself once the widget itself is gone.
    const bool on_destroy = widget && sequence == "<Destroy>";
    auto own_name = std::make_shared<std::string>();
    if (on_destroy) {
        fn = [this, fn = std::move(fn), path = std::string(tag), own_name](const Event& event) {
            fn(event);
            if (event.widget == path) {
                remove(*own_name);
            }
        };
    }
    // A widget path ties the command to the widget; classes and "all" live with the Interp.
    const std::string_view owner = widget && !on_destroy ? tag : std::string_view();
    const std::string script = event_script(std::move(fn), owner);
    const std::string name = script.substr(0, script.find(' '));
    *own_name = name;
    try {
        _interp.call({"bind", tag, sequence, add ? "+" + script : script});
    } catch (...) {
        remove(name);
        throw;
    }
    if (!add) {
        std::string key = std::string(tag) + ' ' + std::string(sequence);
        const auto old = _bound.find(key);
        if (old != _bound.end()) {
            remove(std::string(old->second));
        }
        _records.at(name)->bind_key = key;
        _bound[std::move(key)] = name;
    }
    return name;
}

}  // namespace tarvelo::tk
