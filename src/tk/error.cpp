/*
 * Carries failures across the border between Tcl and C++ in both directions. A failed Tcl call
 * becomes an Error built from the interpreter's result and return options; a C++ exception that
 * reaches a Tcl callback becomes one line on stderr.
 */
#include "tk/error.h"

#include <tcl.h>

#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "tk/detail.h"
#include "tk/obj.h"

namespace tarvelo::tk {

Error::Error(const std::string& message, std::string info, std::string code)
    : std::runtime_error(message), _info(std::move(info)), _code(std::move(code)) {}

namespace detail {
namespace {

std::string return_option(Tcl_Obj* options, const char* key) {
    const Obj name(new_text(key));
    Tcl_Obj* value = nullptr;
    // A missing key is no failure to Tcl: it returns TCL_OK and leaves `value` null, so both are
    // tested.
    if (Tcl_DictObjGet(nullptr, options, name.get(), &value) != TCL_OK || value == nullptr) {
        return {};
    }
    return text_of(value);
}

std::string readable_type(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && plain ? plain.get() : mangled;
}

}  // namespace

void throw_result(Tcl_Interp* interp, int code) {
    // Text and options are copied out before the reset below wipes them. An empty result with code
    // 1 reads "Tcl returned code 1."
    std::string message = text_of(Tcl_GetObjResult(interp));
    if (message.empty()) {
        message = "Tcl returned code " + std::to_string(code) + ".";
    }
    // Tcl_GetReturnOptions hands back a fresh dictionary: the Obj takes and releases it.
    const Obj options(Tcl_GetReturnOptions(interp, code));
    std::string info = return_option(options.get(), "-errorinfo");
    std::string error_code = return_option(options.get(), "-errorcode");
    Tcl_ResetResult(interp);
    throw Error(message, std::move(info), std::move(error_code));
}

void report_callback_exception() noexcept {
    try {
        // Rethrows the exception in flight to learn its type; with none in flight this would end
        // the program.
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", readable_type(typeid(e).name()).c_str(), e.what());
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        std::fprintf(stderr, "%s: (no message)\n",
                     type ? readable_type(type->name()).c_str() : "unknown exception");
    }
    std::fflush(stderr);
}

}  // namespace detail
}  // namespace tarvelo::tk
