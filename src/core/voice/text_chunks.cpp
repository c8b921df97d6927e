#include "core/voice/text_chunks.h"

namespace tarvelo::core::voice {
namespace {

// A byte that is no part of valid UTF-8 decodes to a code point of its own in this
// range and encodes back to the same byte, so any input survives unchanged.
constexpr char32_t RAW_BYTE_BASE = 0x110000;

std::u32string decode(std::string_view text) {
    std::u32string decoded;
    decoded.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        }
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            value = value << 6 | (next & 0x3F);
        }
        const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
        const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
        if (!valid || overlong || surrogate || value > 0x10FFFF) {
            decoded += RAW_BYTE_BASE + lead;
            ++i;
        } else {
            decoded += value;
            i += length;
        }
    }
    return decoded;
}

std::string encode(std::u32string_view text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (const char32_t c : text) {
        if (c >= RAW_BYTE_BASE) {
            encoded += static_cast<char>(c - RAW_BYTE_BASE);
        } else if (c < 0x80) {
            encoded += static_cast<char>(c);
        } else if (c < 0x800) {
            encoded += static_cast<char>(0xC0 | c >> 6);
            encoded += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            encoded += static_cast<char>(0xE0 | c >> 12);
            encoded += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            encoded += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            encoded += static_cast<char>(0xF0 | c >> 18);
            encoded += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            encoded += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            encoded += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return encoded;
}

// Unicode white space as Python's str.isspace sees it.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool ends_sentence(char32_t c) {
    return c == U'.' || c == U'!' || c == U'?' || c == U'。' || c == U'\n';
}

std::u32string_view trim(std::u32string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The text cut after every sentence end, the white space after a cut dropped.
std::vector<std::u32string_view> sentence_pieces(std::u32string_view text) {
    std::vector<std::u32string_view> pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!ends_sentence(text[i++])) {
            continue;
        }
        pieces.push_back(text.substr(start, i - start));
        while (i < text.size() && is_space(text[i])) {
            ++i;
        }
        start = i;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace

std::string strip_white_space(std::string_view text) {
    return encode(trim(decode(text)));
}

std::vector<std::string> tts_split_text(std::string_view text, std::size_t max_chars) {
    const std::u32string decoded = decode(text);
    if (decoded.size() <= max_chars) {
        return {std::string(text)};
    }
    std::vector<std::string> chunks;
    std::u32string chunk;
    for (const auto piece : sentence_pieces(decoded)) {
        if (trim(piece).empty()) {
            continue;
        }
        if (!chunk.empty() && chunk.size() + 1 + piece.size() > max_chars) {
            chunks.push_back(encode(trim(chunk)));
            chunk.clear();
        }
        if (!chunk.empty()) {
            chunk += U' ';
        }
        chunk += piece;
    }
    if (!trim(chunk).empty()) {
        chunks.push_back(encode(trim(chunk)));
    }
    if (chunks.empty()) {
        return {std::string(text)};
    }
    return chunks;
}

}  // namespace tarvelo::core::voice
