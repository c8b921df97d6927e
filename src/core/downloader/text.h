#pragma once

#include <string>
#include <string_view>

namespace tarvelo::core {

// `text` without the blanks at either end.
std::string_view stripped(std::string_view text);

// `value` with exactly one decimal, "12.5", whatever the locale.
std::string one_decimal(double value);

}  // namespace tarvelo::core
