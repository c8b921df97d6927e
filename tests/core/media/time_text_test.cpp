/*
 * Checks the conversions between text and seconds, in both directions. Typed fields go through
 * strict parsers, ffmpeg's clock times and Duration lines through their own, and seconds are
 * written back as command arguments. Text that does not fit gives nullopt, never a partly read
 * number.
 */
#include "core/media/time_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarvelo::core::media {
namespace {

struct DecimalCase {
    std::string text;
    std::optional<double> value;
};

// Spaces around the number are allowed, inside it they are not. 400 nines are well formed but
// exceed a double, so they are refused instead of becoming infinity.
TEST(TimeText, TypedSecondsAreStrictFiniteDecimals) {
    const DecimalCase cases[] = {
        {"0", 0.0},
        {"12", 12.0},
        {" 2 ", 2.0},
        {"1.5", 1.5},
        {"5.", 5.0},
        {".5", 0.5},
        {"\t3.25\n", 3.25},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1e3", std::nullopt},
        {"1_0", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1,5", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {".", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0x10", std::nullopt},
        {"١", std::nullopt},
        {"1 5", std::nullopt},
        {std::string(400, '9'), std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE("\"" + row.text + "\"");
        EXPECT_EQ(parse_decimal(row.text), row.value);
    }
}

TEST(TimeText, WholeNumbersAreDigitsOnly) {
    EXPECT_EQ(parse_whole(" 12 "), 12);
    EXPECT_EQ(parse_whole("480"), 480);
    // 99999999999 does not fit in 32 bits and is refused, not wrapped.
    for (const char* text : {"", "12.0", "-5", "+5", "1_2", "99999999999", "x"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_whole(text), std::nullopt);
    }
}

TEST(TimeText, ProgressClockReadsFfmpegTimesOnly) {
    // 01:02:03 is 3600 + 120 + 3 = 3723. Plain seconds are accepted as well, but two-part times
    // and negative ones are not.
    const DecimalCase cases[] = {
        {"00:01:30.5", 90.5},        {"00:01:30.500000", 90.5},
        {"01:02:03", 3723.0},        {" 90.25 ", 90.25},
        {"1:30", std::nullopt},      {"N/A", std::nullopt},
        {"n/a", std::nullopt},       {"", std::nullopt},
        {"aa:bb:cc", std::nullopt},  {"-577014:32:22.775808", std::nullopt},
        {"00:00:1e1", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE("\"" + row.text + "\"");
        EXPECT_EQ(parse_clock_time(row.text), row.value);
    }
}

TEST(TimeText, DurationComesFromTheFirstTimeOnTheLine) {
    // A Duration without a time is skipped and the search goes on, so the fifth row finds 7.25.
    // The word's case matters, and all three clock parts are needed.
    const DecimalCase cases[] = {
        {"  Duration: 00:02:00.00, start: 0.000000, bitrate: 130 kb/s", 120.0},
        {"Duration:00:00:01.5", 1.5},
        {"Duration: 01:00:00", 3600.0},
        {"  Duration: N/A, start: 0.000000, bitrate: N/A", std::nullopt},
        {"Duration: N/A then Duration: 00:00:07.25", 7.25},
        {"duration: 00:00:07.25", std::nullopt},
        {"Duration: 00:07", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(find_duration(row.text), row.value);
    }
}

TEST(TimeText, SecondsGoToFfmpegAsShortestPlainDecimals) {
    EXPECT_EQ(seconds_argument(0.0), "0.0");
    EXPECT_EQ(seconds_argument(5.0), "5.0");
    EXPECT_EQ(seconds_argument(2.0), "2.0");
    // Shortest means the fewest digits that read back as the same double; 1.7 would be a different
    // one.
    EXPECT_EQ(seconds_argument(3.2 - 1.5), "1.7000000000000002");
    // ffmpeg's time options read no exponent.
    EXPECT_EQ(seconds_argument(0.00001), "0.00001");
    EXPECT_EQ(seconds_argument(100000.0), "100000.0");
}

}  // namespace
}  // namespace tarvelo::core::media
