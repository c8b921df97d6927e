#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace tarvelo::support {

// `text` without the blanks at either end.
std::string_view stripped(std::string_view text);

// `value` with exactly one decimal, "12.5", whatever the locale.
std::string one_decimal(double value);

// `text` with every byte through std::tolower: the ASCII letters lowered, UTF-8 kept.
inline std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace tarvelo::support
