/*
 * Feeds literal output lines to parse_progress and named_file and compares the results with tables
 * of expected values. Both take a single line and return an optional, so each table mixes lines
 * that must yield a value with similar ones that must yield nothing. No process, network or disk
 * is involved, and each row stands alone.
 */
#include <gtest/gtest.h>

#include "core/downloader/ytdlp_output.h"

namespace tarvelo::core {
namespace {

TEST(YtdlpOutput, ProgressTextsFromDownloadLines) {
    struct Case {
        const char* line;
        std::optional<double> percent;
        const char* text;
    };
    // Unknown or missing parts vanish along with their separator, so "Unknown B/s ETA Unknown"
    // leaves just "3.1%". The text is rounded to one decimal while percent keeps the parsed value:
    // 0.25 stays 0.25 but shows as "0.2%", and 150.06 shows as "150.1%" without being capped at
    // 100.
    const Case cases[] = {
        {"[download]  45.3% of   10.00MiB at    2.10MiB/s ETA 00:12", 45.3,
         "45.3% - 2.10MiB/s - ETA 00:12"},
        {"[download]  45.3% of ~  10.00MiB at  2.10MiB/s ETA 00:12 (frag 3/10)", 45.3,
         "45.3% - 2.10MiB/s - ETA 00:12"},
        {"[download]   3.1% of   31.78KiB at  Unknown B/s ETA Unknown", 3.1, "3.1%"},
        {"[download]  45.3% of 10.00MiB ETA 00:12", 45.3, "45.3% - ETA 00:12"},
        {"[download]  45.3% of 10.00MiB at 2.10MiB/s", 45.3, "45.3% - 2.10MiB/s"},
        {"[download] 100% of   31.78KiB in 00:00:00 at 1.87MiB/s", 100, "100.0% - 1.87MiB/s"},
        {"[download]   0.25% of 1.00GiB at 1.00KiB/s ETA 1:02:03", 0.25,
         "0.2% - 1.00KiB/s - ETA 1:02:03"},
        {"[download] 150.06% of 1.00MiB", 150.06, "150.1%"},
        // Numbers with a percent sign elsewhere are no progress.
        {"[download] Destination: /d/50% off.mp4", std::nullopt, ""},
        {"[download] /d/99% done.mp4 has already been downloaded", std::nullopt, ""},
        {"[youtube] abc: 45% of something", std::nullopt, ""},
        {"45.3% of 10.00MiB", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto report = parse_progress(c.line);
        // Has to be an ASSERT: it ends the test before *c.percent could be read from an empty
        // optional.
        ASSERT_EQ(report.has_value(), c.percent.has_value());
        if (report) {
            EXPECT_DOUBLE_EQ(report->percent, *c.percent);
            EXPECT_EQ(report->text, c.text);
        }
    }
}

TEST(YtdlpOutput, FilesNamedByYtdlpAndItsPostProcessors) {
    struct Case {
        const char* line;
        const char* path;  // nullptr: names no file
        // True just for the file of a "[download] Destination:" line; a file that was already
        // there or came from a post-processor is not fresh.
        bool fresh;
    };
    // Paths may contain the characters that delimit them, such as the inner quotes of the Merger
    // row or the "; " in "a; b.mp3", so cutting at the first delimiter would shorten them. The tag
    // counts too: "[info] Destination:" and a tag behind "ERROR: " name no file.
    const Case cases[] = {
        {"[download] Destination: /d/My clip.f137.mp4", "/d/My clip.f137.mp4", true},
        {"[download] /d/My clip.mp4 has already been downloaded", "/d/My clip.mp4", false},
        {"[Merger] Merging formats into \"/d/My \"quoted\" clip.mp4\"", "/d/My \"quoted\" clip.mp4",
         false},
        {"[ExtractAudio] Destination: /d/My clip.mp3", "/d/My clip.mp3", false},
        {"[ExtractAudio] Not converting audio /d/a; b.mp3; file is already in target format mp3",
         "/d/a; b.mp3", false},
        {"[VideoRemuxer] Remuxing video from webm to mp4; Destination: /d/My clip.mp4",
         "/d/My clip.mp4", false},
        {"[VideoRemuxer] Not remuxing media file \"/d/My clip.mp4\"; already is in target "
         "format mp4",
         "/d/My clip.mp4", false},
        {"Deleting original file /d/My clip.webm (pass -k to keep)", nullptr, false},
        {"[download]  45.3% of 10.00MiB at 2.10MiB/s ETA 00:12", nullptr, false},
        {"[info] Destination: nowhere", nullptr, false},
        {"ERROR: [download] Destination: x", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto named = named_file(c.line);
        ASSERT_EQ(named.has_value(), c.path != nullptr);
        if (named) {
            EXPECT_EQ(named->path, c.path);
            EXPECT_EQ(named->fresh_download, c.fresh);
        }
    }
}

}  // namespace
}  // namespace tarvelo::core
