/*
 * Checks how playlist entries become yt-dlp argument lists: the fixed table of formats, the link
 * chosen for an entry, and the command built from a format and a link. The command rows compare a
 * constant head of options item by item and then everything from "-o" on, so a wrong order fails
 * as surely as a wrong value. Selectors in the expected rows come from video_selector itself, so
 * these rows check where a selector stands and not its text.
 */
#include "core/playlist/playlist_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/downloader/ytdlp_command.h"

namespace tarvelo::core {
namespace {

using Args = std::vector<std::string>;

// The items of `cmd` from the first "-o" on, with the output template in it.
Args tail_from_output(const Args& cmd) {
    // A command without "-o" gives an empty list, which then differs from the expected tail
    // instead of reading past the end.
    const auto at = std::find(cmd.begin(), cmd.end(), "-o");
    return at == cmd.end() ? Args{} : Args(at, cmd.end());
}

TEST(PlaylistFormats, SevenChoicesMp4ByHeightThenMp3ByBitRate) {
    Args labels;
    for (const auto& format : PLAYLIST_FORMATS()) {
        labels.push_back(format.label);
        // The spec inside an entry has no label of its own; the text to show sits beside it.
        EXPECT_FALSE(format.spec.label) << format.label;
    }
    EXPECT_EQ(labels, (Args{"MP4 - 1080p", "MP4 - 720p", "MP4 - 480p", "MP4 - 360p",
                            "MP3 - 320kbps", "MP3 - 192kbps", "MP3 - 128kbps"}));
    // Positions count from 0, so 1 is "MP4 - 720p" and 5 is "MP3 - 192kbps".
    EXPECT_EQ(playlist_format(1), (FormatSpec{"video", "mp4", "720", std::nullopt}));
    EXPECT_EQ(playlist_format(5), (FormatSpec{"audio", "mp3", "192", std::nullopt}));
    // Valid positions are 0 to 6. One below, one past the end and one far outside all fall back to
    // the first format.
    for (const long long outside : {-1LL, 7LL, 100LL}) {
        EXPECT_EQ(playlist_format(outside), PLAYLIST_FORMATS()[0].spec) << outside;
    }
}

// An empty `link` means that the entry is refused.
struct LinkRow {
    std::string url;
    bool listed_from_youtube;
    std::optional<std::string> link;
};

TEST(PlaylistEntryLink, BareIdsBecomeWatchPagesOnlyFromTheirOwnSite) {
    // A bare id needs exactly 11 characters out of letters, digits, "-" and "_". The rows with 10
    // and 12 characters miss the length, while "dQw4w9WgX.Q" and "--exec=rm -" have the right
    // length but hold other characters. A full http link passes unchanged, whatever its case and
    // whatever the flag says; "httpfoo" shows that the first four letters alone are not enough.
    const std::vector<LinkRow> rows = {
        {"https://vimeo.com/1", false, "https://vimeo.com/1"},
        {"HTTP://a.example/clip.mp4", true, "HTTP://a.example/clip.mp4"},
        {"dQw4w9WgXcQ", true, "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
        {"a-b_c-d_e-f", true, "https://www.youtube.com/watch?v=a-b_c-d_e-f"},
        {"dQw4w9WgXcQ", false, std::nullopt},
        {"dQw4w9WgXc", true, std::nullopt},
        {"dQw4w9WgXcQQ", true, std::nullopt},
        {"dQw4w9WgX.Q", true, std::nullopt},
        {"--exec=rm -", true, std::nullopt},
        {"httpfoo", true, std::nullopt},
        {"file:///etc/passwd", true, std::nullopt},
        {"", true, std::nullopt},
    };
    for (const auto& row : rows) {
        PlaylistVideo video;
        video.url = row.url;
        EXPECT_EQ(entry_link(video, row.listed_from_youtube), row.link)
            << '"' << row.url << "\" " << row.listed_from_youtube;
    }
}

// `name` becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. `format` is a position in the format table.
struct CommandRow {
    const char* name;
    std::string ffmpeg;
    long long format;
    std::string link;
    Args tail;  // from "-o" on
};

class EntryCommandTable : public ::testing::TestWithParam<CommandRow> {};

TEST_P(EntryCommandTable, BuildsTheArgumentsInOrder) {
    const CommandRow& row = GetParam();
    const Args cmd =
        build_entry_command("/tools/yt-dlp", row.ffmpeg, playlist_format(row.format), row.link);
    // This part is the same for each row: neither the ffmpeg path, the format nor the link may
    // change it.
    const Args head = {"/tools/yt-dlp",
                       "--ignore-config",
                       "--no-warnings",
                       "--no-playlist",
                       "--newline",
                       "--trim-filenames",
                       "100",
                       "--windows-filenames",
                       "--socket-timeout",
                       "30",
                       "--extractor-retries",
                       "5",
                       "--retries",
                       "5",
                       "--fragment-retries",
                       "10",
                       "--retry-sleep",
                       "linear=1::2",
                       "--file-access-retries",
                       "3",
                       "--concurrent-fragments",
                       "4"};
    // Stops the test on a short command, since the iterator range below would otherwise run past
    // its end.
    ASSERT_GE(cmd.size(), head.size());
    EXPECT_EQ(Args(cmd.begin(), cmd.begin() + static_cast<long>(head.size())), head);
    EXPECT_EQ(tail_from_output(cmd), row.tail);
}

// The precision in the template cuts the title to 100 characters before the extension is added.
const std::string TEMPLATE = "%(title).100s.%(ext)s";

// An ffmpeg given with its path is passed on as its folder, "/opt/ff/bin", while the bare name
// adds no option at all. The extractor arguments appear for youtube.com and youtu.be links, but
// not when the site is only named in a query. In every row the link is the last item and follows
// "--", so even "--exec=touch /tmp/x" is read as a link.
INSTANTIATE_TEST_SUITE_P(
    Rows, EntryCommandTable,
    ::testing::Values(
        CommandRow{"video_from_another_site_with_ffmpeg_found",
                   "/opt/ff/bin/ffmpeg",
                   2,
                   "https://vimeo.com/1",
                   {"-o", TEMPLATE, "--ffmpeg-location", "/opt/ff/bin", "-f", video_selector("480"),
                    "--merge-output-format", "mp4", "--remux-video", "mp4", "--sleep-requests",
                    "0.5", "--", "https://vimeo.com/1"}},
        CommandRow{
            "audio_from_the_site_without_ffmpeg",
            "ffmpeg",
            5,
            "https://www.youtube.com/watch?v=dQw4w9WgXcQ",
            {"-o", TEMPLATE, "-x", "--audio-format", "mp3", "--audio-quality", "192k",
             "--keep-video", "--extractor-args", "youtube:player_client=default,android,ios",
             "--sleep-requests", "0.5", "--", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"}},
        CommandRow{"short_links_of_the_site_count",
                   "ffmpeg",
                   0,
                   "https://youtu.be/dQw4w9WgXcQ",
                   {"-o", TEMPLATE, "-f", video_selector("1080"), "--merge-output-format", "mp4",
                    "--remux-video", "mp4", "--extractor-args",
                    "youtube:player_client=default,android,ios", "--sleep-requests", "0.5", "--",
                    "https://youtu.be/dQw4w9WgXcQ"}},
        CommandRow{"the_site_named_in_a_query_does_not",
                   "ffmpeg",
                   6,
                   "https://a.example/?from=youtube.com",
                   {"-o", TEMPLATE, "-x", "--audio-format", "mp3", "--audio-quality", "128k",
                    "--keep-video", "--sleep-requests", "0.5", "--",
                    "https://a.example/?from=youtube.com"}},
        CommandRow{"a_link_like_an_option_stays_a_link",
                   "ffmpeg",
                   4,
                   "--exec=touch /tmp/x",
                   {"-o", TEMPLATE, "-x", "--audio-format", "mp3", "--audio-quality", "320k",
                    "--keep-video", "--sleep-requests", "0.5", "--", "--exec=touch /tmp/x"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvelo::core
