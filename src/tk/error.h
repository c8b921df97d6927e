#pragma once

#include <stdexcept>
#include <string>

namespace tarvelo::tk {

// A Tcl command that failed. what() is Tcl's own message; info() is Tcl's stack trace
// (-errorinfo) and code() its machine-readable -errorcode, both empty when Tcl gave none.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message, std::string info = {}, std::string code = {});

    const std::string& info() const noexcept { return _info; }
    const std::string& code() const noexcept { return _code; }

  private:
    std::string _info;
    std::string _code;
};

}  // namespace tarvelo::tk
