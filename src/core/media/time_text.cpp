/*
 * Reads times and counts from text strictly, and writes seconds back as text. The digit counter
 * checks the shape of a number first, and from_chars then converts it, so what from_chars would
 * accept beyond plain digits does not get through. The public parsers strip blanks and build on
 * read_decimal() and read_whole(); find_duration() instead searches inside a longer line and cuts
 * out the pieces itself. A text that does not fit, or a number too large for its type, gives
 * nullopt.
 */
#include "core/media/time_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "support/text.h"

namespace tarvelo::core::media {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Gives 0 when `from` is at or past the end, so callers may pass the position after a last
// separator.
std::size_t count_digits(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && is_digit(text[end])) {
        ++end;
    }
    return end - from;
}

// Digits with an optional point and fraction, nothing else; the caller has stripped.
std::optional<double> read_decimal(std::string_view text) {
    const std::size_t whole = count_digits(text, 0);
    std::size_t length = whole;
    std::size_t fraction = 0;
    if (length < text.size() && text[length] == '.') {
        fraction = count_digits(text, length + 1);
        length += 1 + fraction;
    }
    // "5." counts one whole digit and ".5" one fraction digit, so both pass; a lone "." has
    // neither and is refused.
    if (length != text.size() || whole + fraction == 0) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A digit string too long for long long makes from_chars report an error and gives nullopt.
std::optional<long long> read_whole(std::string_view text) {
    if (text.empty() || count_digits(text, 0) != text.size()) {
        return std::nullopt;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Empty parts are kept: "1::2" gives three, the middle one empty, which read_whole() then refuses.
// The parts are views into `text` and must not outlive its characters.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (auto at = text.find(separator); at != std::string_view::npos; at = text.find(separator)) {
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    parts.push_back(text);
    return parts;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    return read_decimal(support::stripped(text));
}

std::optional<int> parse_whole(std::string_view text) {
    const auto value = read_whole(support::stripped(text));
    // No lower bound is needed, as read_whole() accepts no sign.
    if (!value || *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

std::optional<double> parse_clock_time(std::string_view text) {
    text = support::stripped(text);
    if (text.empty() || support::lower_case(std::string(text.substr(0, 3))) == "n/a") {
        return std::nullopt;
    }
    const auto parts = split(text, ':');
    if (parts.size() == 1) {
        return read_decimal(text);
    }
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const auto hours = read_whole(parts[0]);
    const auto minutes = read_whole(parts[1]);
    const auto seconds = read_decimal(parts[2]);
    if (!hours || !minutes || !seconds) {
        return std::nullopt;
    }
    // Converted to double before multiplying, so a huge hour count cannot overflow an integer.
    // "00:01:30.5" gives 0 + 60 + 30.5 = 90.5.
    return static_cast<double>(*hours) * 3600 + static_cast<double>(*minutes) * 60 + *seconds;
}

std::optional<double> find_duration(std::string_view line) {
    constexpr std::string_view KEY = "Duration:";
    // A key without a readable time after it does not end the search; the next one in the line is
    // tried. "Duration: 0:03:07.5, start" gives 180 + 7.5 = 187.5.
    for (auto at = line.find(KEY); at != std::string_view::npos; at = line.find(KEY, at + 1)) {
        std::size_t pos = at + KEY.size();
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
            ++pos;
        }
        // H+ ":" M+ ":" S+ ["." F+]: the first such time wins, the rest of the line is free.
        const std::size_t hours = count_digits(line, pos);
        const std::size_t minutes_at = pos + hours + 1;
        // The size test comes before the index: digits that run to the end of the line put
        // minutes_at one past it.
        if (hours == 0 || minutes_at > line.size() || line[minutes_at - 1] != ':') {
            continue;
        }
        const std::size_t minutes = count_digits(line, minutes_at);
        const std::size_t seconds_at = minutes_at + minutes + 1;
        if (minutes == 0 || seconds_at > line.size() || line[seconds_at - 1] != ':') {
            continue;
        }
        std::size_t seconds = count_digits(line, seconds_at);
        if (seconds == 0) {
            continue;
        }
        const std::size_t point = seconds_at + seconds;
        if (point < line.size() && line[point] == '.') {
            const std::size_t fraction = count_digits(line, point + 1);
            // The point is taken only with a digit after it, so in "0:00:07." the seconds are
            // "07".
            seconds += fraction > 0 ? 1 + fraction : 0;
        }
        const auto h = read_whole(line.substr(pos, hours));
        const auto m = read_whole(line.substr(minutes_at, minutes));
        const auto s = read_decimal(line.substr(seconds_at, seconds));
        if (h && m && s) {
            return static_cast<double>(*h) * 3600 + static_cast<double>(*m) * 60 + *s;
        }
    }
    return std::nullopt;
}

std::string seconds_argument(double seconds) {
    // Fixed form can be long: the largest double has 309 digits before its point, and tiny ones
    // need over 320 characters.
    std::array<char, 400> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                   std::chars_format::fixed)
                         .ptr;
    std::string text(buffer.data(), end);
    // A whole number comes out of to_chars without a point: 5 gives "5", then "5.0".
    if (text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace tarvelo::core::media
