#include <gtest/gtest.h>

#include "core/downloader/ytdlp_output.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tarvelo::core {
namespace {

constexpr double KIB = 1024;
constexpr double MIB = 1024 * KIB;

// Each line becomes one record; the screen shows its figures as the last column.
TEST(YtdlpOutput, ProgressRecordsFromDownloadLines) {
    struct Case {
        const char* line;
        std::optional<double> percent;  // none: the line is no progress
        std::optional<std::uint64_t> total;
        std::optional<std::uint64_t> done;
        std::optional<double> speed;
        std::optional<long long> eta;
        const char* figures;
    };
    const Case cases[] = {
        {"[download]  45.3% of   10.00MiB at    2.10MiB/s ETA 00:12", 45.3, 10485760, 4750049,
         2.10 * MIB, 12, "45.3% - 2.10MiB/s - ETA 00:12"},
        {"[download]  45.3% of ~  10.00MiB at  2.10MiB/s ETA 00:12 (frag 3/10)", 45.3, 10485760,
         4750049, 2.10 * MIB, 12, "45.3% - 2.10MiB/s - ETA 00:12"},
        {"[download]   3.1% of   31.78KiB at  Unknown B/s ETA Unknown",
         3.1,
         32542,
         1008,
         {},
         {},
         "3.1%"},
        {"[download]  45.3% of 10.00MiB ETA 00:12",
         45.3,
         10485760,
         4750049,
         {},
         12,
         "45.3% - ETA 00:12"},
        {"[download]  45.3% of 10.00MiB at 2.10MiB/s",
         45.3,
         10485760,
         4750049,
         2.10 * MIB,
         {},
         "45.3% - 2.10MiB/s"},
        {"[download] 100% of   31.78KiB in 00:00:00 at 1.87MiB/s",
         100,
         32542,
         32542,
         1.87 * MIB,
         {},
         "100.0% - 1.87MiB/s"},
        {"[download]   0.25% of 1.00GiB at 1.00KiB/s ETA 1:02:03", 0.25, 1073741824, 2684354, KIB,
         3723, "0.2% - 1.00KiB/s - ETA 1:02:03"},
        {"[download] 150.06% of 1.00MiB", 150.06, 1048576, 1048576, {}, {}, "150.1%"},
        {"[download]  12.0% at 512.00B/s", 12, {}, {}, 512, {}, "12.0% - 512.00B/s"},
        // Numbers with a percent sign elsewhere are no progress.
        {"[download] Destination: /d/50% off.mp4", {}, {}, {}, {}, {}, ""},
        {"[download] /d/99% done.mp4 has already been downloaded", {}, {}, {}, {}, {}, ""},
        {"[download]45.3% of 10.00MiB", {}, {}, {}, {}, {}, ""},
        {"[youtube] abc: 45% of something", {}, {}, {}, {}, {}, ""},
        {"45.3% of 10.00MiB", {}, {}, {}, {}, {}, ""},
        {"", {}, {}, {}, {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto record = parse_progress(c.line);
        ASSERT_EQ(record.has_value(), c.percent.has_value());
        if (!record) {
            continue;
        }
        EXPECT_EQ(record->stage, "downloading");
        EXPECT_DOUBLE_EQ(record->percent.value_or(-1), *c.percent);
        EXPECT_EQ(record->bytes_total, c.total);
        EXPECT_EQ(record->bytes_done, c.done);
        ASSERT_EQ(record->speed.has_value(), c.speed.has_value());
        if (c.speed) {
            EXPECT_DOUBLE_EQ(*record->speed, *c.speed);
        }
        EXPECT_EQ(record->eta, c.eta ? std::optional(std::chrono::seconds(*c.eta)) : std::nullopt);
        EXPECT_EQ(jobs::format_figures(*record), c.figures);
    }
}

TEST(YtdlpOutput, AVeryLongLineIsReadWithoutTrouble) {
    const std::string title(1 << 20, 'a');
    const auto record =
        parse_progress("[download]  50.0% of 1.00MiB at 2.00KiB/s ETA 00:01 " + title);
    ASSERT_TRUE(record);
    EXPECT_EQ(jobs::format_figures(*record), "50.0% - 2.00KiB/s - ETA 00:01");
    EXPECT_FALSE(parse_progress("[download] " + title + "%"));
}

// Site text (a title in a file name, an error) can make a line of any length; each
// known line form with 1 MB of it reads right and without exhausting a thread's stack.
TEST(YtdlpOutput, MegabyteLinesOfEveryFormAreRead) {
    const std::string big = "/d/" + std::string(1 << 20, 'x') + ".mp4";
    struct Case {
        std::string head;
        std::string tail;
        bool names_file;
        bool fresh;
    };
    const Case cases[] = {
        {"[download] Destination: ", "", true, true},
        {"[download] ", " has already been downloaded", true, false},
        {"[Merger] Merging formats into \"", "\"", true, false},
        {"[ExtractAudio] Destination: ", "", true, false},
        {"[ExtractAudio] Not converting audio ", "; file is already in target format mp3", true,
         false},
        {"[VideoRemuxer] Remuxing video from webm to mp4; Destination: ", "", true, false},
        {"[VideoRemuxer] Not remuxing media file \"", "\"; already is in target format mp4", true,
         false},
        {"[download] ", "", false, false},
        {"[Merger] Merging formats into \"", "", false, false},
        {"[VideoRemuxer] Remuxing video from ", "", false, false},
        {"[download]  50.0% of 1.00MiB at 2.00KiB/s ETA 00:01 ", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head + "..." + c.tail);
        const std::string line = c.head + big + c.tail;
        const auto named = named_file(line);
        ASSERT_EQ(named.has_value(), c.names_file);
        if (named) {
            EXPECT_EQ(named->path.native(), big);
            EXPECT_EQ(named->fresh_download, c.fresh);
        }
        EXPECT_EQ(parse_progress(line).has_value(), c.head.find('%') != std::string::npos);
    }
}

TEST(YtdlpOutput, FilesNamedByYtdlpAndItsPostProcessors) {
    struct Case {
        const char* line;
        const char* path;  // nullptr: names no file
        bool fresh;
    };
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
