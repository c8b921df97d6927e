/*
 * Turns Base64 text back into bytes by gathering six bits per character and giving out a byte
 * whenever eight or more are held.
 */
#include "support/base64.h"

namespace tarvelo::support {
namespace {

int value_of(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    // At most two '=' are taken as padding; a third one stays in the text and fails in value_of().
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    std::string bytes;
    unsigned bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = value_of(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        bits = (bits << 6) | static_cast<unsigned>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            // "TW" gives 19 and 22, so bits is 1238 and held 12; 1238 >> 4 is 77, 'M', with four
            // bits left for the next byte.
            bytes += static_cast<char>((bits >> held) & 0xff);
        }
    }
    // The bits left over by padding must be zero, or two texts would give one value.
    if ((bits & ((1u << held) - 1)) != 0) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace tarvelo::support
