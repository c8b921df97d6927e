#include "core/voice/ssml_text.h"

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

}  // namespace

std::string escape_for_ssml(std::string_view text) {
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
