#pragma once

#include <string_view>

namespace tarvelo::core {

// The text of qlx_apply_update.sh as built into the program (POSIX sh, LF line ends).
std::string_view update_script_text();

}  // namespace tarvelo::core
