/*
 * Builds the text frames a speech request sends and decodes the frames that come back.
 * long_voice_name and is_valid_rate vet the values that ssml_frame pastes unchanged into its
 * markup, so they belong before it. Both readers cut off the header block, let parse_headers pick
 * out the path and the content type, and answer with a ServerMessage or throw ProtocolError. No
 * state is kept between calls, and the audio in a ServerMessage is a view into the caller's frame,
 * so that buffer has to outlive it.
 */
#include "core/voice/voice_frames.h"

#include <algorithm>

#include "core/voice/voice_errors.h"

namespace tarvelo::core::voice {
namespace {

constexpr std::string_view LONG_NAME_PREFIX = "Microsoft Server Speech Text to Speech Voice (";
constexpr std::string_view OUTPUT_FORMAT = "audio-24khz-48kbitrate-mono-mp3";

// std::all_of is true for an empty range, so emptiness is tested first: a missing part must not
// count as valid.
bool all_of(std::string_view text, bool (*accept)(char)) {
    return !text.empty() && std::all_of(text.begin(), text.end(), accept);
}

// Plain ASCII ranges keep the result independent of the locale, which std::islower would consult.
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "ll-RR-NameNeural" as its long name; nullopt when not of that form.
std::optional<std::string> expand_short_name(std::string_view voice) {
    const std::size_t first = voice.find('-');
    // Without a first dash, npos is carried over, so the one test below covers both missing
    // dashes.
    const std::size_t second = first == std::string_view::npos ? first : voice.find('-', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view language = voice.substr(0, first);
    std::string region(voice.substr(first + 1, second - first - 1));
    std::string_view name = voice.substr(second + 1);
    // "Neural" is six characters long, so a size above 6 demands at least one character before it:
    // "en-US-Neural" is refused.
    if (language.size() < 2 || !all_of(language, is_lower) || region.size() < 2 ||
        !all_of(region, is_upper) || name.size() <= 6 || !name.ends_with("Neural")) {
        return std::nullopt;
    }
    // "zh-CN-liaoning-XiaobeiNeural" belongs to the region "zh-CN-liaoning".
    if (const std::size_t dash = name.find('-'); dash != std::string_view::npos) {
        // The name starts out as "liaoning-XiaobeiNeural"; its first part moves to the region,
        // which becomes "CN-liaoning", and "XiaobeiNeural" remains.
        region += "-" + std::string(name.substr(0, dash));
        name = name.substr(dash + 1);
    }
    return std::string(LONG_NAME_PREFIX) + std::string(language) + "-" + region + ", " +
           std::string(name) + ")";
}

bool is_long_name(std::string_view name) {
    if (!name.starts_with(LONG_NAME_PREFIX) || !name.ends_with(')')) {
        return false;
    }
    // The prefix ends in "(", so a name that passed both tests is at least one character longer
    // than it and the subtraction cannot wrap. The search below leaves out the first and last
    // inner characters, so a comma at either edge does not count.
    const std::string_view inner =
        name.substr(LONG_NAME_PREFIX.size(), name.size() - LONG_NAME_PREFIX.size() - 1);
    // A comma with something on both sides: "(en-US, JennyNeural)".
    return inner.size() >= 3 &&
           inner.substr(1, inner.size() - 2).find(',') != std::string_view::npos;
}

// The name goes into a single-quoted attribute: nothing may close it or start markup.
bool safe_in_attribute(std::string_view name) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would compare as negative
    // and be refused as control characters.
    return std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\'' || c == '"' ||
               c == '<' || c == '>' || c == '&';
    });
}

// The two headers the client acts on. Parsed for every audio message, so no
// allocation.
struct Headers {
    // Unset means the header was absent, which read_binary_message treats differently from an
    // unexpected value. Both views point into the parsed block.
    std::optional<std::string_view> path;
    std::optional<std::string_view> content_type;
};

// "Name:Value" lines, each split at its first colon.
Headers parse_headers(std::string_view block) {
    // Names are compared with exact case, values keep any space after the colon, and a repeated
    // header overwrites the earlier one. Lines without a colon are skipped.
    Headers headers;
    while (!block.empty()) {
        const std::size_t end = block.find("\r\n");
        // On the last line end may be npos; substr then takes the rest, so a final line break is
        // not required.
        const std::string_view line = block.substr(0, end);
        if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            const std::string_view name = line.substr(0, colon);
            if (name == "Path") {
                headers.path = line.substr(colon + 1);
            } else if (name == "Content-Type") {
                headers.content_type = line.substr(colon + 1);
            }
        }
        block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
    }
    return headers;
}

}  // namespace

// The short form is tried first. Its expansion checks the letters of the language and region but
// not the characters of the name part, so the attribute check runs on the result of either route.
std::optional<std::string> long_voice_name(std::string_view voice) {
    std::optional<std::string> name = expand_short_name(voice);
    if (!name && is_long_name(voice)) {
        name = std::string(voice);
    }
    if (!name || !safe_in_attribute(*name)) {
        return std::nullopt;
    }
    return name;
}

bool is_valid_rate(std::string_view rate) {
    // The size test comes first because front() and back() need a non-empty view. The shortest
    // rate accepted is "+5%"; the number has no upper limit here.
    return rate.size() >= 3 && (rate.front() == '+' || rate.front() == '-') && rate.back() == '%' &&
           all_of(rate.substr(1, rate.size() - 2), is_digit);
}

std::string speech_config_frame(std::string_view date) {
    return "X-Timestamp:" + std::string(date) +
           "\r\nContent-Type:application/json; charset=utf-8\r\nPath:speech.config\r\n\r\n"
           "{\"context\":{\"synthesis\":{\"audio\":{\"metadataoptions\":{"
           "\"sentenceBoundaryEnabled\":\"true\",\"wordBoundaryEnabled\":\"false\"},"
           "\"outputFormat\":\"" +
           std::string(OUTPUT_FORMAT) + "\"}}}}\r\n";
}

std::string ssml_frame(std::string_view request_id, std::string_view date,
                       std::string_view long_name, std::string_view rate,
                       std::string_view escaped_text) {
    // The "Z" is appended to the date here, while speech_config_frame uses the date as given. The
    // empty line ends the headers.
    std::string frame =
        "X-RequestId:" + std::string(request_id) +
        "\r\nContent-Type:application/ssml+xml\r\nX-Timestamp:" + std::string(date) +
        "Z\r\nPath:ssml\r\n\r\n";
    frame +=
        "<speak version='1.0' xmlns='http://www.w3.org/2001/10/synthesis' "
        "xml:lang='en-US'><voice name='";
    frame += long_name;
    frame += "'><prosody pitch='+0Hz' rate='";
    frame += rate;
    frame += "' volume='+0%'>";
    // Inserted as it is, so the caller must already have escaped it; a raw "<" or "&" would break
    // the markup.
    frame += escaped_text;
    frame += "</prosody></voice></speak>";
    return frame;
}

ServerMessage read_text_message(std::string_view frame) {
    // Without an empty line find() gives npos and the whole frame is read as headers.
    const auto path = parse_headers(frame.substr(0, frame.find("\r\n\r\n"))).path;
    // An unset path equals no string, so a message without one falls through to the throw and is
    // reported with an empty path.
    if (path == "turn.end") {
        return {ServerMessage::Kind::turn_end, {}};
    }
    if (path == "turn.start" || path == "response" || path == "audio.metadata") {
        return {};
    }
    throw ProtocolError("text message with the path '" + std::string(path.value_or("")) + "'");
}

ServerMessage read_binary_message(std::string_view frame) {
    if (frame.size() < 2) {
        throw ProtocolError("binary message of " + std::to_string(frame.size()) + " bytes");
    }
    // The length is big-endian: the bytes 0x01 0x02 give 258. The casts keep bytes above 0x7F from
    // turning negative.
    const std::size_t header_length = std::size_t{static_cast<unsigned char>(frame[0])} << 8 |
                                      static_cast<unsigned char>(frame[1]);
    // The two length bytes are not part of header_length, so a 130-byte frame holds at most 128
    // header bytes. Past this test both substr calls below start inside the frame or at its end.
    if (2 + header_length > frame.size()) {
        throw ProtocolError("binary header of " + std::to_string(header_length) +
                            " bytes in a message of " + std::to_string(frame.size()));
    }
    const Headers headers = parse_headers(frame.substr(2, header_length));
    const std::string_view payload = frame.substr(2 + header_length);
    const auto path = headers.path;
    if (path != "audio") {
        throw ProtocolError("binary message with the path '" + std::string(path.value_or("")) +
                            "'");
    }
    const auto type = headers.content_type;
    // A missing type is accepted only together with an empty payload, and the default result tells
    // the client to ignore the message.
    if (!type) {
        if (!payload.empty()) {
            throw ProtocolError("audio without a content type");
        }
        return {};  // the end-of-audio marker
    }
    if (*type != "audio/mpeg") {
        throw ProtocolError("audio of the type '" + std::string(*type) + "'");
    }
    if (payload.empty()) {
        throw ProtocolError("an MP3 message without audio");
    }
    return {ServerMessage::Kind::audio, payload};
}

}  // namespace tarvelo::core::voice
