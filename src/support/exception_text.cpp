#include "support/exception_text.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tarvelo::support {
namespace {

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// "prog(_ZN3foo3barEv+0x1a) [0x...]": demangle the part between '(' and '+'.
std::string readable_frame(std::string frame) {
    const auto open = frame.find('(');
    const auto plus = frame.find('+', open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) {
        return frame;
    }
    const std::string mangled = frame.substr(open + 1, plus - open - 1);
    return frame.substr(0, open + 1) + demangle(mangled.c_str()) + frame.substr(plus);
}

}  // namespace

ExceptionText describe_exception(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return {demangle(typeid(e).name()), e.what()};
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return {type != nullptr ? demangle(type->name()) : "unknown exception", ""};
    }
}

std::string current_backtrace() {
    void* frames[64];
    return format_backtrace(frames, ::backtrace(frames, 64));
}

std::string format_backtrace(void* const* frames, int count) {
    std::unique_ptr<char*, decltype(&std::free)> names(::backtrace_symbols(frames, count),
                                                       &std::free);
    std::string text;
    for (int i = 0; names && i < count; ++i) {
        text += "  " + readable_frame(names.get()[i]) + "\n";
    }
    return text;
}

}  // namespace tarvelo::support
