#include "core/voice/ssml_text.h"

#include <optional>

#include "support/utf8.h"

namespace tarvelo::core::voice {
namespace {

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_ascii_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Where the first piece of `rest` (longer than `limit`) ends.
std::size_t cut_position(std::string_view rest, std::size_t limit) {
    const std::string_view window = rest.substr(0, limit);
    std::size_t cut = window.rfind('\n');
    if (cut == std::string_view::npos) {
        cut = window.rfind(' ');
    }
    if (cut == std::string_view::npos) {
        cut = limit;
        while (cut > 0 && is_continuation_byte(rest[cut])) {
            --cut;
        }
    }
    // An entity cut in two would reach the service as broken markup.
    for (;;) {
        const std::size_t amp = cut == 0 ? std::string_view::npos : rest.rfind('&', cut - 1);
        if (amp == std::string_view::npos ||
            rest.substr(amp, cut - amp).find(';') != std::string_view::npos) {
            return cut;
        }
        cut = amp;
    }
}

// The UTF-16 surrogate written as three bytes at `at` (ED A0..BF xx), if one is there.
std::optional<char32_t> surrogate_at(std::string_view text, std::size_t at) {
    if (at + 3 > text.size() || static_cast<unsigned char>(text[at]) != 0xED ||
        (static_cast<unsigned char>(text[at + 1]) & 0xE0) != 0xA0 ||
        !is_continuation_byte(text[at + 2])) {
        return std::nullopt;
    }
    return 0xD000 | (static_cast<unsigned char>(text[at + 1]) & 0x3F) << 6 |
           (static_cast<unsigned char>(text[at + 2]) & 0x3F);
}

// Tcl 8.6 keeps characters beyond the BMP as surrogate pairs, and text taken from Tk can
// hold such a pair, or a lone half, written as two or one three-byte sequences, which
// the service's UTF-8 reader refuses: a pair becomes its character, anything else that
// is not UTF-8 becomes U+FFFD.
std::string well_formed_utf8(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::optional<char32_t> high = surrogate_at(text, i);
        const std::optional<char32_t> low = surrogate_at(text, i + 3);
        if (high && *high < 0xDC00 && low && *low >= 0xDC00) {
            const char32_t c = 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00);
            joined += static_cast<char>(0xF0 | c >> 18);
            joined += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            joined += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            joined += static_cast<char>(0x80 | (c & 0x3F));
            i += 6;
        } else if (high) {
            joined += "\xEF\xBF\xBD";
            i += 3;
        } else {
            joined += text[i++];
        }
    }
    return support::decode_utf8_lossy(joined);
}

}  // namespace

std::string escape_for_ssml(std::string_view typed) {
    const std::string text = well_formed_utf8(typed);
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            escaped += ' ';
        } else if (c == '&') {
            escaped += "&amp;";
        } else if (c == '<') {
            escaped += "&lt;";
        } else if (c == '>') {
            escaped += "&gt;";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::vector<std::string> split_escaped_text(std::string_view escaped, std::size_t limit) {
    std::vector<std::string> pieces;
    std::string_view rest = escaped;
    while (rest.size() > limit) {
        const std::size_t cut = cut_position(rest, limit);
        const std::string_view piece = trim_ascii(rest.substr(0, cut));
        if (!piece.empty()) {
            pieces.emplace_back(piece);
        }
        rest.remove_prefix(cut == 0 ? 1 : cut);
    }
    const std::string_view last = trim_ascii(rest);
    if (!last.empty()) {
        pieces.emplace_back(last);
    }
    return pieces;
}

}  // namespace tarvelo::core::voice
