/*
 * These tests pin down the text formats exchanged with the voice service, without any network. One
 * half covers what the client sends: voice names, rates, dates and the two request frames,
 * compared byte for byte. The other half feeds hand-made server messages to the two readers and
 * checks that each is classified as audio, end of turn or ignorable, or else refused with one
 * fixed sentence.
 */
#include "core/voice/voice_frames.h"

#include <gtest/gtest.h>

#include "core/voice/service_dates.h"
#include "core/voice/voice_errors.h"

namespace tarvelo::core::voice {
namespace {

using std::chrono::system_clock;

TEST(VoiceFrames, LongVoiceNames) {
    struct Case {
        const char* voice;
        const char* long_name;  // nullptr: refused
    };
    // The last dash separates locale from name, so zh-CN-liaoning-XiaobeiNeural splits into
    // zh-CN-liaoning and XiaobeiNeural. A name already in the long form comes back unchanged. The
    // refused names have the wrong letter case, nothing before "Neural", or characters such as
    // quotes, angle brackets and line breaks that would disturb the markup the name is put into.
    const Case cases[] = {
        {"en-US-JennyNeural", "Microsoft Server Speech Text to Speech Voice (en-US, JennyNeural)"},
        {"pt-BR-ThalitaMultilingualNeural",
         "Microsoft Server Speech Text to Speech Voice (pt-BR, ThalitaMultilingualNeural)"},
        {"zh-CN-liaoning-XiaobeiNeural",
         "Microsoft Server Speech Text to Speech Voice (zh-CN-liaoning, XiaobeiNeural)"},
        {"fil-PH-AngeloNeural",
         "Microsoft Server Speech Text to Speech Voice (fil-PH, AngeloNeural)"},
        {"Microsoft Server Speech Text to Speech Voice (en-US, AriaNeural)",
         "Microsoft Server Speech Text to Speech Voice (en-US, AriaNeural)"},
        {"", nullptr},
        {"Neural", nullptr},
        {"en-US-Neural", nullptr},
        {"EN-US-JennyNeural", nullptr},
        {"en-us-JennyNeural", nullptr},
        {"e-US-JennyNeural", nullptr},
        {"en-US-Jenny", nullptr},
        {"en-US-Jennyneural", nullptr},
        {"My Neural voice", nullptr},
        {"en-US-Jenny'/><audio src='x'/>Neural", nullptr},
        {"en-US-Je\"nnyNeural", nullptr},
        {"en-US-Jenny<Neural", nullptr},
        {"en-US-Jenny&Neural", nullptr},
        {"en-US-Jenny\nNeural", nullptr},
        {"Microsoft Server Speech Text to Speech Voice (en-US AriaNeural)", nullptr},
        {"Microsoft Server Speech Text to Speech Voice (en-US, Aria'Neural)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voice);
        const auto name = long_voice_name(c.voice);
        // The null case needs its own branch, since comparing a string with a null pointer is
        // undefined.
        if (c.long_name) {
            EXPECT_EQ(name, c.long_name);
        } else {
            EXPECT_EQ(name, std::nullopt);
        }
    }
}

TEST(VoiceFrames, RatesAreSignedPercentages) {
    for (const char* rate : {"+0%", "-30%", "+50%", "+100%", "-0%"}) {
        EXPECT_TRUE(is_valid_rate(rate)) << rate;
    }
    // The whole string must match: a sign, digits and one percent sign. The last case has an
    // Arabic-Indic digit, which shows that only ASCII digits count.
    for (const char* rate : {"", "0%", "+%", "+5", "5%", "+5%%", "++5%", "+ 5%", "+5.5%",
                             "+5%' volume='+100%", "+٣%"}) {
        EXPECT_FALSE(is_valid_rate(rate)) << rate;
    }
}

TEST(VoiceFrames, DatesAsTheBrowserWritesThem) {
    // The 870 milliseconds must be cut off, not rounded: the expected time ends in 09:05:03, not
    // 09:05:04.
    const auto time = system_clock::from_time_t(1797498303) + std::chrono::milliseconds(870);
    EXPECT_EQ(browser_date(time), "Thu Dec 17 2026 09:05:03 GMT+0000 (Coordinated Universal Time)");
    EXPECT_EQ(browser_date(system_clock::from_time_t(0)),
              "Thu Jan 01 1970 00:00:00 GMT+0000 (Coordinated Universal Time)");

    EXPECT_EQ(parse_http_date("Wed, 16 Dec 2026 10:00:00 GMT"),
              system_clock::from_time_t(1797415200));
    // 2032 is a leap year, so 29 February is a real date and must be accepted.
    EXPECT_EQ(parse_http_date("Sun, 29 Feb 2032 23:59:59 GMT"),
              system_clock::from_time_t(1961711999));
    // An impossible date such as 31 November must be refused, not carried over into December. The
    // older form with the full weekday name and a bare number of seconds are refused too.
    for (const char* bad : {"", "Wed, 16 Dec 2026 10:00:00", "Wed, 16 Dez 2026 10:00:00 GMT",
                            "Wed, 31 Nov 2026 10:00:00 GMT", "Wed, 16 Dec 2026 25:00:00 GMT",
                            "Wednesday, 16-Dec-26 10:00:00 GMT", "1797415200"}) {
        EXPECT_EQ(parse_http_date(bad), std::nullopt) << bad;
    }
}

TEST(VoiceFrames, RequestsByteForByte) {
    // One date goes into both frames, but they differ in detail: the SSML frame adds a "Z" after
    // it and the configuration frame does not, while only the configuration frame ends with a line
    // break after its body.
    const std::string date = browser_date(system_clock::from_time_t(1797498303));
    EXPECT_EQ(speech_config_frame(date),
              "X-Timestamp:Thu Dec 17 2026 09:05:03 GMT+0000 (Coordinated Universal Time)\r\n"
              "Content-Type:application/json; charset=utf-8\r\n"
              "Path:speech.config\r\n"
              "\r\n"
              "{\"context\":{\"synthesis\":{\"audio\":{\"metadataoptions\":{"
              "\"sentenceBoundaryEnabled\":\"true\",\"wordBoundaryEnabled\":\"false\"},"
              "\"outputFormat\":\"audio-24khz-48kbitrate-mono-mp3\"}}}}\r\n");
    // The text is passed in already escaped and the voice name in its long form. The frame must
    // insert both as they are: escaping here as well would turn &amp; into &amp;amp;.
    EXPECT_EQ(ssml_frame("0123456789abcdef0123456789abcdef", date,
                         "Microsoft Server Speech Text to Speech Voice (es-EC, AndreaNeural)",
                         "-15%", "Hola &amp; adiós"),
              "X-RequestId:0123456789abcdef0123456789abcdef\r\n"
              "Content-Type:application/ssml+xml\r\n"
              "X-Timestamp:Thu Dec 17 2026 09:05:03 GMT+0000 (Coordinated Universal Time)Z\r\n"
              "Path:ssml\r\n"
              "\r\n"
              "<speak version='1.0' xmlns='http://www.w3.org/2001/10/synthesis' "
              "xml:lang='en-US'><voice name='Microsoft Server Speech Text to Speech Voice "
              "(es-EC, AndreaNeural)'><prosody pitch='+0Hz' rate='-15%' volume='+0%'>"
              "Hola &amp; adiós</prosody></voice></speak>");
}

// A binary frame: the header length, the header lines, the payload.
std::string binary(const std::string& headers, const std::string& payload) {
    std::string frame;
    // The length is two bytes, high byte first: 128 bytes of headers give 0x00 0x80. Headers above
    // 65,535 bytes would not fit.
    frame += static_cast<char>(headers.size() >> 8);
    frame += static_cast<char>(headers.size() & 0xff);
    return frame + headers + payload;
}

// The last header line ends with its line break and no blank line follows; the payload starts
// where the stated length ends.
const std::string AUDIO_HEADERS =
    "X-RequestId:0123456789abcdef0123456789abcdef\r\nContent-Type:audio/mpeg\r\n"
    "X-StreamId:fedcba9876543210fedcba9876543210\r\nPath:audio\r\n";

TEST(VoiceFrames, ServerMessages) {
    // With 128 bytes the low length byte is 0x80, which a reader using signed characters would
    // take for a negative number.
    ASSERT_EQ(AUDIO_HEADERS.size(), 128u);
    // The payload contains a zero byte, so its length is given; otherwise the string would end
    // after two bytes.
    const std::string audio = binary(AUDIO_HEADERS, std::string("\xff\xf3\x00\x01", 4));
    const auto message = read_binary_message(audio);
    EXPECT_EQ(message.kind, ServerMessage::Kind::audio);
    EXPECT_EQ(message.audio, std::string("\xff\xf3\x00\x01", 4));

    // Neither a content type nor a payload: this pair is ignored. Having just one of the two is an
    // error, as the violation cases below show.
    const std::string end_of_audio =
        binary("X-RequestId:0123456789abcdef0123456789abcdef\r\nPath:audio\r\n", "");
    EXPECT_EQ(read_binary_message(end_of_audio).kind, ServerMessage::Kind::ignore);

    // Builds a text message: header lines, a blank line, then the body.
    const auto text = [](const std::string& path, const std::string& body) {
        return "X-RequestId:0123456789abcdef0123456789abcdef\r\nContent-Type:application/json; "
               "charset=utf-8\r\nPath:" +
               path + "\r\n\r\n" + body;
    };
    EXPECT_EQ(read_text_message(text("turn.end", "{}")).kind, ServerMessage::Kind::turn_end);
    for (const char* ignored : {"turn.start", "response", "audio.metadata"}) {
        EXPECT_EQ(read_text_message(text(ignored, "{\"Metadata\":[]}")).kind,
                  ServerMessage::Kind::ignore);
    }
    // The body is not headers: a "Path:" line in it changes nothing.
    EXPECT_EQ(read_text_message(text("response", "Path:turn.end")).kind,
              ServerMessage::Kind::ignore);
}

TEST(VoiceFrames, EveryFramingViolationIsAnError) {
    struct Case {
        const char* name;
        bool is_text;
        // A std::string rather than a C string, because binary frames contain zero bytes.
        std::string frame;
    };
    // A single byte cannot hold the two-byte length. In the case of the overlong header, 0x0090
    // announces 144 bytes while only 100 follow.
    const Case cases[] = {
        {"an unknown text path", true, "Path:video.start\r\n\r\n{}"},
        {"a text message without a path", true, "X-RequestId:0\r\n\r\n{}"},
        {"a one-byte binary message", false, std::string(1, '\0')},
        {"a header longer than the message", false,
         std::string("\x00\x90", 2) + AUDIO_HEADERS.substr(0, 100)},
        {"a path other than audio", false,
         binary("Content-Type:audio/mpeg\r\nPath:video\r\n", "x")},
        {"binary without a path", false, binary("Content-Type:audio/mpeg\r\n", "x")},
        {"a type other than MP3", false, binary("Content-Type:audio/ogg\r\nPath:audio\r\n", "x")},
        {"a payload without a type", false, binary("Path:audio\r\n", "x")},
        {"MP3 without a payload", false, binary(AUDIO_HEADERS, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.is_text ? read_text_message(c.frame) : read_binary_message(c.frame);
            // Reached only if the reader did not throw, so a frame that is wrongly accepted fails
            // under its case name.
            ADD_FAILURE() << "accepted";
        } catch (const ProtocolError& error) {
            // Every violation gives the same sentence; what exactly was wrong does not show in it.
            EXPECT_STREQ(error.what(),
                         "The voice service sent a message this program does not understand.");
        }
    }
}

}  // namespace
}  // namespace tarvelo::core::voice
