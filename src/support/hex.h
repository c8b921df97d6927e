#pragma once

#include <span>
#include <string>

namespace tarvelo::support {

// Each byte as two lower-case hex digits, as digests are written.
inline std::string lower_hex(std::span<const unsigned char> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0f];
    }
    return text;
}

}  // namespace tarvelo::support
