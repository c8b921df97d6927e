#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers of the download and library screens. Texts are UTF-8; lengths count
// characters, not bytes.
namespace tarvelo::gui::text {

inline constexpr std::string_view WHITESPACE = " \t\r\n\f\v";

inline std::string strip(std::string_view text, std::string_view chars = WHITESPACE) {
    const auto begin = text.find_first_not_of(chars);
    if (begin == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(begin, text.find_last_not_of(chars) - begin + 1));
}

inline std::string rstrip(std::string_view text) {
    const auto end = text.find_last_not_of(WHITESPACE);
    return std::string(end == std::string_view::npos ? "" : text.substr(0, end + 1));
}

// Byte offsets where the characters of `text` start, followed by its size.
inline std::vector<std::size_t> char_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    starts.push_back(text.size());
    return starts;
}

}  // namespace tarvelo::gui::text
