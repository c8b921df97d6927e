#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::core::voice {

// What one request asks for: a voice's short name ("en-US-JennyNeural") or its long
// name, and the speaking rate, a signed whole percentage.
struct VoiceChoice {
    std::string voice;
    std::string rate = "+0%";
};

// The voice's name as the SSML names it: "Microsoft Server Speech Text to Speech
// Voice (en-US, JennyNeural)". nullopt for a name that is neither a short name nor a
// long one, or that holds a quote, <, > or & (it goes into an attribute).
std::optional<std::string> long_voice_name(std::string_view voice);

// "+15%", "-25%", "+0%": a sign, ASCII digits, a percent sign.
bool is_valid_rate(std::string_view rate);

// The first message on every connection: MP3 output, sentence boundaries on.
std::string speech_config_frame(std::string_view date);

// The request for one piece of escaped text. `date` as browser_date() writes it.
std::string ssml_frame(std::string_view request_id, std::string_view date,
                       std::string_view long_name, std::string_view rate,
                       std::string_view escaped_text);

// What a message from the service means to the client.
struct ServerMessage {
    enum class Kind { ignore, audio, turn_end };
    Kind kind = Kind::ignore;
    std::string_view audio;  // the MP3 bytes of an audio message, inside the frame
};

// Read a text or binary frame. Throw ProtocolError for anything the protocol does
// not allow: an unknown path, a short or inconsistent binary header, a type other
// than MP3, audio without a type or a typed message without audio.
ServerMessage read_text_message(std::string_view frame);
ServerMessage read_binary_message(std::string_view frame);

}  // namespace tarvelo::core::voice
