/*
 * Checks how recognised speech segments become SRT, VTT, plain text or JSON, how seconds become
 * time stamps and how the output file is named. The rendered files are compared byte for byte,
 * line ends included, with one table row for each combination of format and input. The time stamps
 * and output paths have tables of their own, chosen around rounding and unusual file names.
 */
#include "core/transcripts/transcript_formats.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvelo::core {
namespace {

using speech::Segment;

// The two segments of the samples, as the recogniser gives them (leading blank).
const std::vector<Segment> SAMPLE = {{0.0, 2.5, " Hello there."}, {2.5, 5.25, " Hello world"}};

// One row of the table. The name becomes part of the test's name, so it has to be unique.
struct Rendered {
    std::string name;
    std::string format;
    std::vector<Segment> segments;
    std::string bytes;
};

class RenderTest : public ::testing::TestWithParam<Rendered> {};

TEST_P(RenderTest, GivesTheFileByteForByte) {
    // Line ends are written as CRLF, also for a break inside a segment. Blank lines separate SRT
    // and VTT entries but none follows the last, and plain text ends without a line end. Blanks
    // around a text are cut, wide and no-break spaces included, yet a segment left empty keeps its
    // place. JSON escapes \x01 and \x1f but writes \x7f and non-ASCII letters as they are.
    EXPECT_EQ(render_transcript(GetParam().format, GetParam().segments), GetParam().bytes);
}

// clang-format off
const Rendered RENDERED[] = {
    {"srt_sample", "srt", SAMPLE,
     "1\r\n00:00:00,000 --> 00:00:02,500\r\nHello there.\r\n\r\n"
     "2\r\n00:00:02,500 --> 00:00:05,250\r\nHello world\r\n"},
    {"vtt_sample", "vtt", SAMPLE,
     "WEBVTT\r\n\r\n00:00:00.000 --> 00:00:02.500\r\nHello there.\r\n\r\n"
     "00:00:02.500 --> 00:00:05.250\r\nHello world\r\n"},
    {"txt_sample", "txt", SAMPLE, "Hello there.\r\nHello world"},
    {"json_sample", "json", SAMPLE,
     "[\r\n  {\r\n    \"start\": 0.0,\r\n    \"end\": 2.5,\r\n    \"text\": \"Hello there.\"\r\n  },"
     "\r\n  {\r\n    \"start\": 2.5,\r\n    \"end\": 5.25,\r\n    \"text\": \"Hello world\"\r\n  }"
     "\r\n]"},
    {"srt_none", "srt", {}, ""},
    {"vtt_none", "vtt", {}, "WEBVTT\r\n"},
    {"txt_none", "txt", {}, ""},
    {"json_none", "json", {}, "[]"},
    {"srt_blank", "srt", {{1, 2, " \t "}}, "1\r\n00:00:01,000 --> 00:00:02,000\r\n\r\n"},
    {"txt_blank_between", "txt", {{0, 1, "a"}, {1, 2, "\u3000"}, {2, 3, "b"}}, "a\r\n\r\nb"},
    {"json_blank", "json", {{1, 2, "\u00A0"}},
     "[\r\n  {\r\n    \"start\": 1.0,\r\n    \"end\": 2.0,\r\n    \"text\": \"\"\r\n  }\r\n]"},
    {"vtt_inner_break", "vtt", {{0, 1, " one\ntwo "}},
     "WEBVTT\r\n\r\n00:00:00.000 --> 00:00:01.000\r\none\r\ntwo\r\n"},
    {"txt_non_ascii", "txt", {{0, 1, " Ma\u00F1ana, \u6771\u4EAC \u0645\u0631\u062D\u0628\u0627"}},
     "Ma\u00F1ana, \u6771\u4EAC \u0645\u0631\u062D\u0628\u0627"},
    {"json_escapes", "json", {{100000, 100000.02, " \"Ma\u00F1ana\" \\ a\nb\tc\x01\x1f\x7f"}},
     "[\r\n  {\r\n    \"start\": 100000.0,\r\n    \"end\": 100000.02,\r\n"
     "    \"text\": \"\\\"Ma\u00F1ana\\\" \\\\ a\\nb\\tc\\u0001\\u001f\x7f\"\r\n  }\r\n]"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Formats, RenderTest, ::testing::ValuesIn(RENDERED),
                         [](const auto& info) { return info.param.name; });

TEST(TranscriptFormats, AnUnknownFormatIsRefused) {
    EXPECT_THROW(render_transcript("doc", SAMPLE), std::invalid_argument);
}

TEST(TranscriptFormats, TimeStampsAreFlooredNeverRoundedUp) {
    // 2.3 is stored as a double slightly below 2.3, so its milliseconds floor to 299. Negative
    // times floor in each unit: -0.5 is -1 hour plus 59 minutes, 59 seconds and 500 milliseconds.
    // Hours may grow beyond two digits, as 360000 seconds gives 100.
    const std::pair<double, std::string> cases[] = {
        {0, "00:00:00,000"},       {1.5, "00:00:01,500"},      {2.3, "00:00:02,299"},
        {61.5, "00:01:01,500"},    {3723.456, "01:02:03,456"}, {59.9999, "00:00:59,999"},
        {12.34, "00:00:12,339"},   {3599.999, "00:59:59,998"}, {3661.5, "01:01:01,500"},
        {360000, "100:00:00,000"}, {-0.5, "-1:59:59,500"},
    };
    for (const auto& [seconds, srt] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(format_srt_time(seconds), srt);
        std::string vtt = srt;
        // The two formats differ only in the mark before the milliseconds, so one table serves
        // both.
        vtt[vtt.rfind(',')] = '.';
        EXPECT_EQ(format_vtt_time(seconds), vtt);
    }
}

TEST(TranscriptFormats, TheOutputTakesTheSourceNameWithoutItsLastExtension) {
    // Only the last extension goes. A dot at the start of a name begins no extension, a dot in a
    // folder's name does not count, and a single dot at the end is dropped.
    const std::pair<std::string, std::string> cases[] = {
        {"/media/talk.final.mp4", "/out/talk.final.srt"},
        {"/media/interview", "/out/interview.srt"},
        {"/media/.hidden", "/out/.hidden.srt"},
        {"/media/..notes", "/out/..notes.srt"},
        {"/media/.hidden.wav", "/out/.hidden.srt"},
        {"/media/dir.v2/clip", "/out/clip.srt"},
        {"/media/clip.", "/out/clip.srt"},
    };
    for (const auto& [source, output] : cases) {
        EXPECT_EQ(transcript_path("/out", source, "srt"), output) << source;
    }
}

}  // namespace
}  // namespace tarvelo::core
