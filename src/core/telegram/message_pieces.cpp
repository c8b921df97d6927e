/*
 * Splits a UTF-8 text into messages that keep within a limit counted in UTF-16 units.
 * message_pieces walks the lines and gathers them in one open piece while they fit. A line that
 * doesn't fit closes that piece and goes through cut_long_line, whose last cut becomes the new
 * open piece.
 */
#include "core/telegram/message_pieces.h"

#include <algorithm>

namespace tarvelo::core {
namespace {

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// A character past U+FFFF (a four-byte sequence) is two UTF-16 units.
std::size_t units_of_lead(char byte) {
    return static_cast<unsigned char>(byte) >= 0xF0 ? 2 : 1;
}

// Counts at the lead byte and skips continuation bytes: a two-byte "é" adds 1, a four-byte emoji
// adds 2.
std::size_t units(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) {
        if (!is_continuation(byte))
            count += units_of_lead(byte);
    }
    return count;
}

// `line` cut into pieces of at most `limit` units, each starting at a character.
std::vector<std::string_view> cut_long_line(std::string_view line, std::size_t limit) {
    std::vector<std::string_view> cuts;
    std::size_t start = 0;
    std::size_t count = 0;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (is_continuation(line[at]))
            continue;
        const std::size_t width = units_of_lead(line[at]);
        if (count + width > limit) {
            cuts.push_back(line.substr(start, at - start));
            start = at;
            count = 0;
        }
        count += width;
    }
    // Runs for an empty line too, so the result holds at least one cut and the caller may use
    // back().
    cuts.push_back(line.substr(start));
    return cuts;
}

}  // namespace

std::vector<std::string> message_pieces(std::string_view text, std::size_t limit) {
    std::vector<std::string> pieces;
    std::string current;
    std::size_t current_units = 0;
    bool first = true;
    const auto close_current = [&] {
        // The Bot API refuses a message of nothing but line breaks.
        if (current.find_first_not_of('\n') != std::string::npos)
            pieces.push_back(current);
        // current_units keeps its old value here; the code after the call in the loop sets it
        // again.
        current.clear();
    };
    std::size_t line_start = 0;
    while (true) {
        // Without a further line break find gives npos, which min turns into the end of the text.
        // A text ending in a break therefore has one last, empty line.
        const std::size_t end = std::min(text.find('\n', line_start), text.size());
        const std::string_view line = text.substr(line_start, end - line_start);
        const std::size_t width = units(line);
        // The 1 is the line break that joins the lines. With a limit of 10, an open piece of 5
        // units takes a line of 4 (5 + 1 + 4 = 10) but not one of 5. `first` keeps an empty
        // opening line from being mistaken for "nothing gathered yet", so its break is kept.
        if (!first && current_units + 1 + width <= limit) {
            current.append("\n").append(line);
            current_units += 1 + width;
        } else {
            close_current();
            const auto cuts = cut_long_line(line, limit);
            for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
                pieces.emplace_back(cuts[k]);
            // The last cut stays open for the lines after it: 5000 ASCII letters at limit 4096
            // give one finished piece and 904 units here.
            current = cuts.back();
            current_units = units(current);
            first = false;
        }
        if (end == text.size())
            break;
        line_start = end + 1;
    }
    close_current();
    return pieces;
}

}  // namespace tarvelo::core
