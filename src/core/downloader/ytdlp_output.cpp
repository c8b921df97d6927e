#include "core/downloader/ytdlp_output.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <regex>

namespace tarvelo::core {
namespace {

struct NamingLine {
    std::regex pattern;
    bool fresh_download;
};

// The lines that yt-dlp and its post-processors print for the files they write.
const std::array<NamingLine, 7>& naming_lines() {
    static const std::array<NamingLine, 7> lines = {{
        {std::regex(R"re(^\[download\] Destination: (.+)$)re"), true},
        {std::regex(R"re(^\[download\] (.+) has already been downloaded$)re"), false},
        {std::regex(R"re(^\[Merger\] Merging formats into "(.+)"$)re"), false},
        {std::regex(R"re(^\[ExtractAudio\] Destination: (.+)$)re"), false},
        {std::regex(R"re(^\[ExtractAudio\] Not converting audio (.+); [^;]*$)re"), false},
        {std::regex(R"re(^\[VideoRemuxer\] Remuxing video from \S+ to \S+; Destination: (.+)$)re"),
         false},
        {std::regex(R"re(^\[VideoRemuxer\] Not remuxing media file "(.+)"; [^;]*$)re"), false},
    }};
    return lines;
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
    if (!line.starts_with('[')) {
        return std::nullopt;
    }
    std::match_results<std::string_view::const_iterator> match;
    for (const auto& naming : naming_lines()) {
        if (std::regex_match(line.begin(), line.end(), match, naming.pattern)) {
            return NamedFile{std::filesystem::path(match[1].str()), naming.fresh_download};
        }
    }
    return std::nullopt;
}

}  // namespace tarvelo::core
