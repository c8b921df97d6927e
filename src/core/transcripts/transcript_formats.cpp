/*
 * Turns speech segments into the bytes of a transcript file and works out that file's path. Each
 * format builds a list of entries with bare line feeds, joins them, and converts the line breaks
 * to CR LF as the very last step. Time stamps and JSON numbers go through small helpers that copy
 * Python's arithmetic and notation, so a change there shows up in the digits written.
 */
#include "core/transcripts/transcript_formats.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/voice/text_chunks.h"

namespace tarvelo::core {

namespace {

// Python's float % and //, whose results the time stamps follow to the last digit: the
// remainder takes the divisor's sign, and the quotient is floored.
double floored_mod(double value, double divisor) {
    // fmod takes the sign of the value: -1.5 by 60 gives -1.5, the signs differ, and adding 60
    // gives 58.5.
    double mod = std::fmod(value, divisor);
    if (mod != 0 && (divisor < 0) != (mod < 0)) {
        mod += divisor;
    }
    return mod;
}

double floored_div(double value, double divisor) {
    double mod = std::fmod(value, divisor);
    double div = (value - mod) / divisor;
    // Matches the correction in floored_mod: for -1.5 by 60 the quotient is 0 here and becomes -1,
    // and -1 * 60 + 58.5 is -1.5 again.
    if (mod != 0 && (divisor < 0) != (mod < 0)) {
        div -= 1.0;
    }
    if (div == 0) {
        return 0;
    }
    double floored = std::floor(div);
    // The division can land a hair under a whole number, where floor alone would lose a full unit.
    if (div - floored > 0.5) {
        floored += 1.0;
    }
    return floored;
}

// Each field is taken from the full value on its own: 3725.5 gives 1 hour, 125.5 left over gives 2
// minutes, then 5 seconds and 500 milliseconds, so 01:02:05,500 in SRT.
std::string format_time(double seconds, char separator) {
    const auto hours = static_cast<long long>(floored_div(seconds, 3600));
    const auto minutes = static_cast<long long>(floored_div(floored_mod(seconds, 3600), 60));
    const auto secs = static_cast<long long>(floored_mod(seconds, 60));
    // The cast cuts the fraction. Rounding would turn 1.9996 into 1 second and 1000 milliseconds,
    // as nothing carries over into the seconds.
    const auto millis = static_cast<long long>(floored_mod(seconds, 1) * 1000);
    // Four numbers of at most 20 characters, three separators and the closing zero need 84.
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "%02lld:%02lld:%02lld%c%03lld", hours, minutes, secs,
                  separator, millis);
    return text.data();
}

std::string clean_text(const speech::Segment& segment) {
    return voice::strip_white_space(segment.text);
}

// The shortest decimal that reads back as the same double, never in exponent form, with
// ".0" on whole numbers: 0.0, 2.5, 100000.0.
std::string json_number(double value) {
    // Fixed notation can run past 300 characters for very large or very small doubles, hence the
    // size.
    std::array<char, 400> text{};
    const auto end =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed).ptr;
    std::string number(text.data(), end);
    // A point means the number already has a fraction; the letters catch "nan" and "inf", which
    // get no ".0" either.
    if (number.find_first_of(".na") == std::string::npos) {
        number += ".0";
    }
    return number;
}

// A JSON string as Python's json module writes it with non-ASCII kept.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    std::array<char, 8> escape{};
                    std::snprintf(escape.data(), escape.size(), "\\u%04x",
                                  static_cast<unsigned>(c));
                    out += escape.data();
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        joined += (i ? std::string(separator) : "") + parts[i];
    }
    return joined;
}

std::string render_json(const std::vector<speech::Segment>& segments) {
    // Without this, an empty list would be written as two brackets with a blank line between them.
    if (segments.empty()) {
        return "[]";
    }
    std::vector<std::string> objects;
    for (const speech::Segment& segment : segments) {
        objects.push_back("  {\n    \"start\": " + json_number(segment.start) +
                          ",\n    \"end\": " + json_number(segment.end) +
                          ",\n    \"text\": " + json_string(clean_text(segment)) + "\n  }");
    }
    return "[\n" + join(objects, ",\n") + "\n]";
}

}  // namespace

std::string format_srt_time(double seconds) {
    return format_time(seconds, ',');
}

std::string format_vtt_time(double seconds) {
    return format_time(seconds, '.');
}

std::string with_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // A CR LF already in the text would become CR CR LF, so pass bare line feeds and convert
        // only once.
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

std::string render_transcript(std::string_view format,
                              const std::vector<speech::Segment>& segments) {
    std::vector<std::string> entries;
    if (format == "srt") {
        for (std::size_t i = 0; i < segments.size(); ++i) {
            // Every entry ends in a line break and the join adds another, which makes the blank
            // line between cues; the last cue ends in a single break.
            entries.push_back(std::to_string(i + 1) + "\n" + format_srt_time(segments[i].start) +
                              " --> " + format_srt_time(segments[i].end) + "\n" +
                              clean_text(segments[i]) + "\n");
        }
    } else if (format == "vtt") {
        // As an entry of its own, the header gets the blank line that WebVTT wants before the
        // first cue.
        entries.push_back("WEBVTT\n");
        for (const speech::Segment& segment : segments) {
            entries.push_back(format_vtt_time(segment.start) + " --> " +
                              format_vtt_time(segment.end) + "\n" + clean_text(segment) + "\n");
        }
    } else if (format == "txt") {
        for (const speech::Segment& segment : segments) {
            entries.push_back(clean_text(segment));
        }
    } else if (format == "json") {
        // Line breaks inside a segment's text are already escaped by json_string, so only those of
        // the layout change.
        return with_crlf(render_json(segments));
    } else {
        throw std::invalid_argument("Unknown transcript format: " + std::string(format));
    }
    return with_crlf(join(entries, "\n"));
}

std::filesystem::path transcript_path(const std::filesystem::path& folder,
                                      const std::filesystem::path& source,
                                      std::string_view format) {
    const std::string name = source.filename().string();
    const std::size_t dot = name.rfind('.');
    // The last dot counts only when some other character comes before it: "talk.final.mp4" gives
    // "talk.final", while ".hidden" has its first other character after the dot and stays whole.
    const bool has_extension = dot != std::string::npos && name.find_first_not_of('.') < dot;
    const std::string base = has_extension ? name.substr(0, dot) : name;
    return folder / (base + "." + std::string(format));
}

}  // namespace tarvelo::core
