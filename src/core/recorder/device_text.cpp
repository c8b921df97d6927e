/*
 * Turns the raw output of pactl and ffmpeg into UTF-8 text and then into CaptureDevice entries,
 * and formats string lists for the log. Callers decode the bytes first and give the decoded text
 * to a parser, so labels are UTF-8 from there on. The functions keep no state between calls apart
 * from constants and one compiled regular expression.
 */
#include "core/recorder/device_text.h"

#include <regex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "support/utf8.h"

namespace tarvelo::core {

namespace {

// Windows-1252's characters for 0x80..0x9F; 0 where it has none.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes one to three bytes, enough for code points up to 0xFFFF, which covers the table above and
// U+FFFD. The euro sign 0x20AC takes the last branch and becomes E2 82 AC.
void append_utf8(std::string& text, char32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Far longer than any device's line.
constexpr std::size_t MAX_DEVICE_LINE = 1024;

// Splits at "\n", "\r" or "\r\n", the last counting as one break: "a\r\nb" gives "a" and "b". The
// loop runs one step past the end to emit the final line, so empty text gives one empty line.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            lines.emplace_back(text.substr(start, i - start));
            if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    return lines;
}

}  // namespace

std::string decode_console_bytes(std::string_view data) {
    // Decided for the whole text, not byte by byte: a single invalid sequence makes every byte
    // count as Windows-1252.
    if (support::is_valid_utf8(data)) {
        return std::string(data);
    }
    std::string text;
    text.reserve(data.size() * 2);
    for (const unsigned char byte : data) {
        if (byte >= 0x80 && byte < 0xA0) {
            const char16_t c = CP1252_HIGH[byte - 0x80];
            append_utf8(text, c != 0 ? c : U'\uFFFD');
        } else {
            // Outside 0x80..0x9F a Windows-1252 byte equals its code point, so 0xE9 goes in as
            // U+00E9 and comes out as C3 A9.
            append_utf8(text, byte);
        }
    }
    return text;
}

std::vector<CaptureDevice> parse_pactl_sources(std::string_view json_text) {
    nlohmann::json sources;
    try {
        sources = nlohmann::json::parse(json_text);
    } catch (const nlohmann::json::exception& error) {
        throw std::runtime_error(std::string("pactl gave no source list: ") + error.what());
    }
    if (!sources.is_array()) {
        throw std::runtime_error("pactl gave no source list");
    }
    std::vector<CaptureDevice> devices;
    for (const auto& source : sources) {
        // An entry without a usable name is dropped and the rest kept, because the name is what
        // ffmpeg gets as input.
        if (!source.is_object() || !source.contains("name") || !source["name"].is_string()) {
            continue;
        }
        const std::string name = source["name"].get<std::string>();
        std::string label = source.value("description", std::string());
        if (name.empty()) {
            continue;
        }
        devices.push_back({label.empty() ? name : label, "pulse", name});
    }
    return devices;
}

std::vector<CaptureDevice> parse_ffmpeg_sources(std::string_view text, std::string_view format) {
    // The name is matched lazily and the description greedily, so brackets inside a description
    // survive: "* cam0 [Cam [HD]] (video)" gives "cam0" and "Cam [HD]". The required "*" or space
    // at the start rules out heading lines such as "Auto-detected sources for". Being static, the
    // pattern is compiled once.
    static const std::regex entry(R"(^[* ] (.+?) \[(.*)\](?: \([^()]*\))?\s*$)");
    std::vector<CaptureDevice> devices;
    for (const std::string& line : lines_of(text)) {
        std::smatch match;
        // The matcher recurses once per character: a line no device has is not matched.
        if (line.size() <= MAX_DEVICE_LINE && std::regex_match(line, match, entry)) {
            const std::string name = match[1].str();
            const std::string description = match[2].str();
            devices.push_back(
                {description.empty() ? name : description, std::string(format), name});
        }
    }
    return devices;
}

bool ffmpeg_sources_listed(std::string_view out, std::string_view err) {
    // The heading alone is not proof, since the failure text may accompany it; that text is looked
    // for in both streams.
    constexpr std::string_view failed = "Cannot list sources";
    return out.find("Auto-detected sources for") != std::string_view::npos &&
           out.find(failed) == std::string_view::npos && err.find(failed) == std::string_view::npos;
}

// An empty list gives "[]", so a log line still shows that nothing was found.
std::string list_form(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += '\'';
        for (const char c : items[i]) {
            text += c;
            if (c == '\\') {
                text += '\\';
            }
        }
        text += '\'';
    }
    return text + "]";
}

}  // namespace tarvelo::core
