#pragma once

// Glue shared by the .cpp files of this folder. It names Tcl types only by forward
// declaration, so including it never pulls tcl.h into the rest of the program.

#include <string>
#include <string_view>

struct Tcl_Interp;
struct Tcl_Obj;

namespace tarvelo::tk::detail {

// Throws the Error that describes the failure `code` now held in the interpreter's
// result, and clears that result.
[[noreturn]] void throw_result(Tcl_Interp* interp, int code);

// For use inside a catch block of a function Tcl calls: writes "<type>: <message>" of the
// exception being handled to stderr. The event loop goes on; no Tk error dialog appears.
void report_callback_exception() noexcept;

// A new Tcl string (reference count zero) holding UTF-8 text. Tcl keeps NUL and characters
// beyond the BMP in its own encoding internally, so non-ASCII text is converted on the way in.
Tcl_Obj* new_text(std::string_view text);

// The UTF-8 text of a Tcl value, converted back from Tcl's internal encoding.
std::string text_of(Tcl_Obj* obj);

}  // namespace tarvelo::tk::detail
