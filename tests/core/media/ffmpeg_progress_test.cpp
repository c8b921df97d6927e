/*
 * Feeds ffmpeg output line by line to a ConversionProgress and compares the whole sequence of
 * reports, so lines that must stay silent are checked too. Percentages need a duration, given to
 * the constructor or, when that got 0, read from a log line. A separate check tells progress lines
 * from log lines.
 */
#include "core/media/ffmpeg_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvelo::core::media {
namespace {

// Feeds the lines and returns what was reported: "determinate" and the percentages.
std::vector<std::string> reports(ConversionProgress& progress,
                                 const std::vector<std::string>& lines) {
    std::vector<std::string> seen;
    for (const auto& line : lines) {
        const ProgressStep step = progress.feed(line);
        if (step.became_determinate) {
            seen.push_back("determinate");
        }
        if (step.percent) {
            seen.push_back(std::to_string(*step.percent));
        }
    }
    return seen;
}

// Of 120 seconds, 60 give 50 once, however many lines repeat that time. 00:00:30 would be 25 and
// is dropped because it is lower, and five minutes are capped at 100.
TEST(ConversionProgress, KnownDurationGivesRisingWholePercents) {
    ConversionProgress progress(120);
    EXPECT_EQ(reports(progress,
                      {"out_time_us=60000000", "out_time_ms=60000000", "out_time=00:01:00.000000",
                       "out_time=00:01:00.400000", "out_time=N/A", "out_time=n/a",
                       "out_time=", "out_time=00:00:30.000000", "  out_time=00:01:30.000000  ",
                       "out_time=00:05:00.000000", "out_time=00:06:00.000000"}),
              (std::vector<std::string>{"50", "75", "100"}));
}

// The 10 seconds come before a duration is known and report nothing. The first Duration line fixes
// 120: 60 of 120 is 50, where the later 240 would give 25.
TEST(ConversionProgress, DurationFromTheLogTurnsTheBarDeterminate) {
    ConversionProgress progress(0);
    EXPECT_EQ(
        reports(progress, {"out_time=00:00:10.000000",
                           "  Duration: 00:02:00.00, start: 0.000000, bitrate: 130 kb/s",
                           "  Duration: 00:04:00.00, start: 0.000000", "out_time=00:01:00.0"}),
        (std::vector<std::string>{"determinate", "50"}));
    EXPECT_EQ(progress.duration(), 120);
}

// Without a duration even progress=end must not report 100.
TEST(ConversionProgress, NoDurationAnywhereShowsNoPercent) {
    ConversionProgress progress(0);
    EXPECT_TRUE(reports(progress, {"  Duration: N/A, start: 0.000000, bitrate: N/A",
                                   "out_time=00:01:00.000000", "progress=end"})
                    .empty());
}

// 2.038617 of 2.04 is 99.93 percent, cut to 99; the end line brings 100, and its repeat adds
// nothing.
TEST(ConversionProgress, TheEndOfTheRunCompletesTheBar) {
    ConversionProgress progress(2.04);
    EXPECT_EQ(reports(progress, {"out_time=00:00:02.038617", "progress=continue", "progress=end",
                                 "progress=end"}),
              (std::vector<std::string>{"99", "100"}));
}

TEST(ConversionProgress, ProgressLinesAreToldFromLogLines) {
    for (const char* line :
         {"out_time=00:00:01.000000", "speed=   0x", "bitrate= 197.4kbits/s", "stream_0_0_q=28.0",
          "progress=end", "size=      49kB time=00:00:02.03 bitrate= 197.4kbits/s"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(is_progress_line(line));
    }
    // An equals sign alone is not enough: an empty key, a capital letter or a bracketed prefix
    // makes it a log line.
    for (const char* line : {"Conversion failed!", "[mp4 @ 0x5555] codec=unknown",
                             "Error opening input files: Invalid data found when processing input",
                             "=value", "", "Key=value"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(is_progress_line(line));
    }
}

}  // namespace
}  // namespace tarvelo::core::media
