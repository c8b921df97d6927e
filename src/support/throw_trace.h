#pragma once

#include <exception>
#include <string>

namespace tarvelo::support {

// The chain of calls at the throw of `error`, one frame a line, innermost first, as
// current_backtrace() writes it; empty when that throw is no longer known. The
// program notes where each of its last exceptions was thrown, so a crash record can
// show the place of the fault, not only the place it was caught. An exception carried
// to another thread and rethrown there keeps its place.
std::string throw_backtrace(const std::exception_ptr& error);

}  // namespace tarvelo::support
