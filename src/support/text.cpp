/*
 * Trims by narrowing the caller's view, so the result is valid only as long as that text, and
 * formats numbers in a stack buffer.
 */
#include "support/text.h"

#include <array>
#include <charconv>

namespace tarvelo::support {

std::string_view stripped(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) {
        return {};
    }
    // A non-blank was found, so the second search succeeds too: "  ab " gives 3 - 2 + 1 = 2
    // characters.
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

std::string one_decimal(double value) {
    std::array<char, 64> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::fixed, 1)
                         .ptr;
    return std::string(buffer.data(), end);
}

}  // namespace tarvelo::support
