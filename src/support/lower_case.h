#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace tarvelo::support {

// `text` with every byte through std::tolower: the ASCII letters lowered, UTF-8 kept.
inline std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace tarvelo::support
