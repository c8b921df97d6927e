#pragma once

#include <exception>
#include <string>

namespace tarvelo::support {

struct ExceptionText {
    std::string type_name;  // demangled, e.g. "std::runtime_error"
    std::string message;    // what(), or empty for a non-standard exception
};

ExceptionText describe_exception(std::exception_ptr error);

// The calling thread's chain of calls, one frame a line, innermost first.
std::string current_backtrace();

// Frames as backtrace() gives them, written as current_backtrace() writes them.
std::string format_backtrace(void* const* frames, int count);

}  // namespace tarvelo::support
