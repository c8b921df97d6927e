/*
 * Checks how a media file's facts are obtained and shown. ffprobe's JSON is parsed into a
 * MediaInfo, from which one line of text is built, with or without the file size. Most cases feed
 * JSON straight to the parser; the ProbeRun tests start a real probe and wait for its callback. A
 * probe that cannot give facts reports nullopt instead of throwing.
 */
#include "core/media/media_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "core/media/clips.h"
#include "testkit/files.h"
#include "testkit/http_server.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

namespace tarvelo::core::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct LineCase {
    std::string name;
    std::string json;
    // The converter's line (with the size) and the GIF maker's (without); nullopt: none.
    std::optional<std::string> with_size;
    std::optional<std::string> without_size;
};

// Two failures end as nullopt here: output that cannot be parsed, and a parsed result whose line
// cannot be built, as with an unreadable size.
std::optional<std::string> line_of(const std::string& json, bool with_size) {
    const auto info = parse_probe_output(json);
    if (!info) {
        return std::nullopt;
    }
    return with_size ? info_line(*info, "Duration", "Size") : info_line(*info, "Duration");
}

TEST(MediaProbe, InfoLinesFromProbeOutput) {
    // Numbers may come as JSON strings or as plain numbers. In the first row 187.9 seconds are cut
    // to 187, which is 3:07, and 13000000 / 1048576 is 12.398, shown as 12.4 MB. Missing fields
    // count as zero, while fields of the wrong type spoil the result. The first video stream
    // supplies the picture size, even if a later one differs.
    const LineCase cases[] = {
        {"video with size",
         R"({"format": {"duration": "187.9", "size": "13000000"},
             "streams": [{"codec_type": "audio"}, {"codec_type": "video", "width": 1280, "height": 720}]})",
         "Duration: 3:07  |  Size: 12.4 MB  |  1280x720", "Duration: 3:07  |  1280x720"},
        {"minutes past 59, seconds cut",
         R"({"format": {"duration": 3725.9, "size": 1048576}, "streams": []})",
         "Duration: 62:05  |  Size: 1.0 MB", "Duration: 62:05"},
        {"seconds are cut, not rounded", R"({"format": {"duration": "59.99"}})",
         "Duration: 0:59  |  Size: 0.0 MB", "Duration: 0:59"},
        {"nothing reported", R"({})", "Duration: 0:00  |  Size: 0.0 MB", "Duration: 0:00"},
        {"cover picture counts as video",
         R"({"format": {"duration": "3"}, "streams": [{"codec_type": "audio"},
             {"codec_type": "video", "width": 600, "height": 600}, {"codec_type": "video", "width": 1}]})",
         "Duration: 0:03  |  Size: 0.0 MB  |  600x600", "Duration: 0:03  |  600x600"},
        {"video without its size", R"({"streams": [{"codec_type": "video"}]})",
         "Duration: 0:00  |  Size: 0.0 MB  |  ?x?", "Duration: 0:00  |  ?x?"},
        {"size no integer: no line with a size", R"({"format": {"duration": "2", "size": "12.5"}})",
         std::nullopt, "Duration: 0:02"},
        {"stream entry no object", R"({"format": {"duration": "2"}, "streams": [7]})", std::nullopt,
         std::nullopt},
        {"duration no number", R"({"format": {"duration": "N/A"}})", std::nullopt, std::nullopt},
        {"duration nan", R"({"format": {"duration": "nan"}})", std::nullopt, std::nullopt},
        {"format no object", R"({"format": []})", std::nullopt, std::nullopt},
        {"streams no array", R"({"streams": {}})", std::nullopt, std::nullopt},
        {"no JSON object", "[1, 2]", std::nullopt, std::nullopt},
        {"no JSON at all", "Invalid data found", std::nullopt, std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Both forms are checked on the same JSON, because a bad size must spoil just the line
        // that shows it.
        EXPECT_EQ(line_of(row.json, true), row.with_size);
        EXPECT_EQ(line_of(row.json, false), row.without_size);
    }
}

TEST(MediaProbe, TheSizeStaysReadableWithoutTheDuration) {
    // The converter keeps the duration even when the rest of the line cannot be shown.
    const auto info = parse_probe_output(R"({"format": {"duration": "2.5", "size": "x"}})");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->duration, 2.5);
    // An unreadable size is nullopt, which differs from a missing one, shown as 0.0 MB.
    EXPECT_EQ(info->size, std::nullopt);
}

// The limit is 60 characters: a name of 60 stays whole, and one of 61 keeps 57 plus three dots,
// again 60.
TEST(MediaProbe, ShownNamesAreCutByCharacters) {
    const std::string sixty(60, 'a');
    EXPECT_EQ(shown_file_name("/videos/" + sixty), sixty);
    EXPECT_EQ(shown_file_name("/videos/" + sixty + "b"), std::string(57, 'a') + "...");
    // 61 characters of two bytes each: cut by characters, never inside one.
    std::string wide;
    for (int i = 0; i < 61; ++i) {
        wide += "ñ";
    }
    std::string cut;
    for (int i = 0; i < 57; ++i) {
        cut += "ñ";
    }
    EXPECT_EQ(shown_file_name("/v/" + wide), cut + "...");
    // Just the last extension is dropped, so earlier dots stay in the name.
    EXPECT_EQ(base_name("/v/clip.final.mov"), "clip.final");
    EXPECT_EQ(base_name("/v/clip"), "clip");
}

// The name starts with a dash and holds a colon. Made absolute and prefixed with file:, it can be
// taken neither for an option nor for a protocol.
TEST(MediaProbe, FfprobeReadsTheFileAsALocalAbsolutePath) {
    const auto argv = probe_command("ffprobe", "-rel/ative:name.mp4");
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv.front(), "ffprobe");
    EXPECT_EQ(argv.back(), "file:" + (fs::current_path() / "-rel/ative:name.mp4").string());
    const auto whitelist = std::find(argv.begin(), argv.end(), "-protocol_whitelist");
    ASSERT_NE(whitelist, argv.end());
    // The value must directly follow its option; it limits ffprobe to local files and pipes.
    EXPECT_EQ(*(whitelist + 1), "file,pipe");
}

// Turns the callback of start_probe into a plain return value, so each test reads as one call.
class ProbeRun : public ::testing::Test {
  protected:
    std::optional<MediaInfo> probe(const fs::path& file) {
        std::promise<std::optional<MediaInfo>> result;
        // The job is held in a local until the answer is there. The callback may run before
        // get_future is called, since the promise keeps the value. It captures the promise by
        // reference, so the promise is declared first and outlives the job.
        auto job = start_probe(
            file, [&](const std::optional<MediaInfo>& info) { result.set_value(info); });
        auto future = result.get_future();
        EXPECT_EQ(future.wait_for(20s), std::future_status::ready);
        return future.get();
    }

    // Declared before data_env, which builds its path from it.
    testkit::TempDir dir{"tarvelo-probe"};
    // The tools folder holds no ffprobe: the lookup finds the system's.
    testkit::ScopedEnv data_env{"XDG_DATA_HOME", (dir / "data").string()};
};

TEST_F(ProbeRun, RealFfprobeReadsAClipWithANonAsciiName) {
    const fs::path clip = dir / "añejo vídeo – 日本.mp4";
    testing::make_clip(clip, {.seconds = 2, .width = 160, .height = 120});
    const auto info = probe(clip);
    ASSERT_TRUE(info);
    EXPECT_NEAR(info->duration, 2.0, 0.1);
    EXPECT_EQ(info->size, fs::file_size(clip));
    // Width and height are kept as text, as the ?x? line for unknown sizes suggests.
    EXPECT_EQ(info->picture, (PictureSize{"160", "120"}));
}

TEST_F(ProbeRun, AFileFfprobeCannotReadGivesNothing) {
    testkit::write_file(dir / "notes.mp4", "just some text\n");
    // A file with the wrong content and a file that does not exist give the same answer.
    EXPECT_EQ(probe(dir / "notes.mp4"), std::nullopt);
    EXPECT_EQ(probe(dir / "missing.mp4"), std::nullopt);
}

TEST_F(ProbeRun, APlaylistPosingAsAVideoReachesNoServer) {
    testkit::TempDir site{"tarvelo-site"};
    testkit::HttpServer server(site.path());
    const fs::path playlist = dir / "clip.mp4";
    // The content is an HLS playlist despite the .mp4 name, and its one segment points at the
    // local server.
    testkit::write_file(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" +
                                      server.url("/segment.ts") + "\n#EXT-X-ENDLIST\n");
    probe(playlist);
    // Whatever the probe answers, the server must not see a request for the segment.
    EXPECT_EQ(server.count_requests("/segment.ts"), 0u);
}

TEST_F(ProbeRun, NoFfprobeAnywhereGivesNothing) {
    // HOME and PATH both lead to places without ffprobe, in addition to the fixture's data folder.
    // The callback must still come, with nullopt.
    testkit::ScopedEnv home("HOME", dir.path().string());
    testkit::ScopedEnv path("PATH", (dir / "empty").string());
    EXPECT_EQ(probe(dir / "clip.mp4"), std::nullopt);
}

}  // namespace
}  // namespace tarvelo::core::media
