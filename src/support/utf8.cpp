#include "support/utf8.h"

#include <algorithm>

namespace tarvelo::support {
namespace {

// Length of the sequence starting at `lead`, 0 for a byte that cannot start one.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
bool second_byte_fits(unsigned char lead, unsigned char second) {
    switch (lead) {
        case 0xE0:
            return second >= 0xA0 && second <= 0xBF;
        case 0xED:
            return second >= 0x80 && second <= 0x9F;
        case 0xF0:
            return second >= 0x90 && second <= 0xBF;
        case 0xF4:
            return second >= 0x80 && second <= 0x8F;
        default:
            return is_continuation(second);
    }
}

}  // namespace

// How many bytes from `at` form one well-formed character: 0 when the bytes there are
// ill-formed, and then `*bad` is the length of the maximal invalid subsequence.
std::size_t well_formed_at(std::string_view text, std::size_t at, std::size_t* bad) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = sequence_length(lead);
    *bad = 1;
    if (length == 0) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= text.size()) {
            *bad = k;
            return 0;
        }
        const auto byte = static_cast<unsigned char>(text[at + k]);
        if (!(k == 1 ? second_byte_fits(lead, byte) : is_continuation(byte))) {
            *bad = k;
            return 0;
        }
    }
    return length;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    std::size_t bad = 0;
    while (i < text.size()) {
        const std::size_t length = well_formed_at(text, i, &bad);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    std::size_t bad = 0;
    while (i < bytes.size()) {
        const std::size_t length = well_formed_at(bytes, i, &bad);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            i += bad;
        } else {
            text.append(bytes.substr(i, length));
            i += length;
        }
    }
    return text;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t seen = 0; seen < count && i < text.size(); ++seen) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(text[i]));
        i += length == 0 ? 1 : length;
    }
    return text.substr(0, std::min(i, text.size()));
}

}  // namespace tarvelo::support
