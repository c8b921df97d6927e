#include "core/downloader/ytdlp_output.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace tarvelo::core {
namespace {

// The rest of `line` after `prefix`, when there is a rest.
std::optional<std::string_view> after(std::string_view prefix, std::string_view line) {
    if (!line.starts_with(prefix) || line.size() == prefix.size()) {
        return std::nullopt;
    }
    return line.substr(prefix.size());
}

// What lies between `prefix` and `suffix`, when something does.
std::optional<std::string_view> between(std::string_view prefix, std::string_view line,
                                        std::string_view suffix) {
    if (line.size() <= prefix.size() + suffix.size() || !line.starts_with(prefix) ||
        !line.ends_with(suffix)) {
        return std::nullopt;
    }
    return line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
}

// "PREFIX<path><close>; <reason without a semicolon>": the path ends at the last
// semicolon of the line, which a blank follows.
std::optional<std::string_view> before_last_clause(std::string_view prefix, std::string_view line,
                                                   std::string_view close) {
    const auto rest = after(prefix, line);
    if (!rest) {
        return std::nullopt;
    }
    const auto semicolon = rest->rfind(';');
    if (semicolon == std::string_view::npos || semicolon + 1 >= rest->size() ||
        (*rest)[semicolon + 1] != ' ') {
        return std::nullopt;
    }
    const std::string_view head = rest->substr(0, semicolon);
    if (head.size() <= close.size() || !head.ends_with(close)) {
        return std::nullopt;
    }
    return head.substr(0, head.size() - close.size());
}

bool is_word(std::string_view text) {
    return !text.empty() &&
           std::none_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// "[VideoRemuxer] Remuxing video from webm to mp4; Destination: <path>".
std::optional<std::string_view> remux_destination(std::string_view line) {
    const auto rest = after("[VideoRemuxer] Remuxing video from ", line);
    if (!rest) {
        return std::nullopt;
    }
    const auto to = rest->find(" to ");
    const auto destination = rest->find("; Destination: ", to == std::string_view::npos ? 0 : to);
    if (to == std::string_view::npos || destination == std::string_view::npos ||
        !is_word(rest->substr(0, to)) || !is_word(rest->substr(to + 4, destination - to - 4))) {
        return std::nullopt;
    }
    return after("; Destination: ", rest->substr(destination));
}

// Removes the blanks at the front of `text`; returns how many there were.
std::size_t skip_blanks(std::string_view& text) {
    std::size_t count = 0;
    while (count < text.size() && std::isspace(static_cast<unsigned char>(text[count]))) {
        ++count;
    }
    text.remove_prefix(count);
    return count;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Takes a number of digits and dots from the front of `text` ("45.3", "2.10"). With
// `digit_first` it must start with a digit and hold one dot at most, as percents do.
std::optional<double> read_number(std::string_view& text, bool digit_first = false) {
    std::size_t end = 0;
    int dots = 0;
    while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) {
        dots += text[end] == '.';
        ++end;
    }
    if (end == 0 || (digit_first && (!is_digit(text[0]) || dots > 1))) {
        return std::nullopt;
    }
    double value = 0;
    const auto [ptr, error] = std::from_chars(text.data(), text.data() + end, value);
    if (error != std::errc()) {
        return std::nullopt;
    }
    text.remove_prefix(end);
    return value;
}

// A size with a unit ("10.00MiB", "512B") from the front of `text`, in bytes.
std::optional<double> read_size(std::string_view& text) {
    static constexpr std::array<std::string_view, 7> UNITS = {"B",   "KiB", "MiB", "GiB",
                                                              "TiB", "PiB", "EiB"};
    std::string_view rest = text;
    const auto number = read_number(rest);
    if (!number) {
        return std::nullopt;
    }
    std::size_t word = 0;
    while (word < rest.size() &&
           (std::isalnum(static_cast<unsigned char>(rest[word])) || rest[word] == '_')) {
        ++word;
    }
    double scale = 1;
    for (const auto unit : UNITS) {
        if (rest.substr(0, word) == unit) {
            rest.remove_prefix(word);
            text = rest;
            return *number * scale;
        }
        scale *= 1024;
    }
    return std::nullopt;
}

// " of   10.00MiB" or " of ~  10.00MiB" right after the percent.
std::optional<double> size_after_of(std::string_view rest) {
    skip_blanks(rest);
    if (!rest.starts_with("of")) {
        return std::nullopt;
    }
    rest.remove_prefix(2);
    skip_blanks(rest);
    if (rest.starts_with('~')) {
        rest.remove_prefix(1);
        skip_blanks(rest);
    }
    return read_size(rest);
}

// The first "at <size>/s" of the line.
std::optional<double> speed_after(std::string_view line) {
    for (auto at = line.find("at"); at != std::string_view::npos; at = line.find("at", at + 1)) {
        std::string_view rest = line.substr(at + 2);
        if (skip_blanks(rest) == 0) {
            continue;
        }
        if (auto speed = read_size(rest); speed && rest.starts_with("/s")) {
            return speed;
        }
    }
    return std::nullopt;
}

// The first "ETA <[h:]mm:ss>" of the line.
std::optional<std::chrono::seconds> eta_after(std::string_view line) {
    for (auto at = line.find("ETA"); at != std::string_view::npos; at = line.find("ETA", at + 1)) {
        std::string_view rest = line.substr(at + 3);
        if (skip_blanks(rest) == 0) {
            continue;
        }
        long long seconds = 0;
        long long part = 0;
        std::size_t length = 0;
        for (; length < rest.size() && (is_digit(rest[length]) || rest[length] == ':'); ++length) {
            if (rest[length] == ':') {
                seconds = (seconds + part) * 60;
                part = 0;
            } else if (part < 100'000'000) {
                part = part * 10 + (rest[length] - '0');
            }
        }
        if (length > 0) {
            return std::chrono::seconds(seconds + part);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<jobs::Progress> parse_progress(std::string_view line) {
    constexpr std::string_view PREFIX = "[download]";
    if (!line.starts_with(PREFIX)) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(PREFIX.size());
    if (skip_blanks(rest) == 0) {
        return std::nullopt;
    }
    const auto percent = read_number(rest, /*digit_first=*/true);
    if (!percent || !rest.starts_with('%')) {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    jobs::Progress progress{.stage = jobs::STAGE_DOWNLOADING, .percent = *percent};
    if (auto total = size_after_of(rest)) {
        progress.bytes_total = static_cast<std::uint64_t>(*total);
        progress.bytes_done = static_cast<std::uint64_t>(*total * std::min(*percent, 100.0) / 100);
    }
    progress.speed = speed_after(line);
    progress.eta = eta_after(line);
    return progress;
}

std::optional<NamedFile> named_file(std::string_view line) {
    // Plain prefix and suffix checks: a pattern matcher would recurse once per
    // character, and site text (a title in a file name) makes these lines as long as
    // it likes.
    if (auto path = after("[download] Destination: ", line)) {
        return NamedFile{*path, true};
    }
    if (auto path = between("[download] ", line, " has already been downloaded")) {
        return NamedFile{*path, false};
    }
    if (auto path = between("[Merger] Merging formats into \"", line, "\"")) {
        return NamedFile{*path, false};
    }
    if (auto path = after("[ExtractAudio] Destination: ", line)) {
        return NamedFile{*path, false};
    }
    if (auto path = before_last_clause("[ExtractAudio] Not converting audio ", line, "")) {
        return NamedFile{*path, false};
    }
    if (auto path = remux_destination(line)) {
        return NamedFile{*path, false};
    }
    if (auto path = before_last_clause("[VideoRemuxer] Not remuxing media file \"", line, "\"")) {
        return NamedFile{*path, false};
    }
    return std::nullopt;
}

}  // namespace tarvelo::core
