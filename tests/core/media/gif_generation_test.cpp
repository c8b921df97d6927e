/*
 * Checks the way from typed GIF fields to a finished GIF. Text is first read into settings or
 * refused with a sentence, and the settings then shape two ffmpeg commands: one writes a palette
 * picture, the other maps the same range of frames onto it. The runs at the end reserve an output
 * name, call make_gif and look at both the output folder and the temporary folder. Success must
 * leave just the GIF, failure nothing at all.
 */
#include "core/media/gif_generation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "clips.h"
#include "core/media/media_probe.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

namespace tarvelo::core::media {
namespace {

namespace fs = std::filesystem;
using ::tarvelo::testing::names_in;

TEST(GifFields, TypedFieldsAreReadInOrderWithThePlainRefusals) {
    struct Case {
        const char* start;
        const char* end;
        const char* fps;
        const char* width;
        const char* refusal;  // empty: accepted
    };
    // A comma, an exponent, an underscore or a sign makes a number invalid, and the frame rate
    // must be whole. The last row would also break the order of the times, but unreadable text is
    // reported first.
    const Case cases[] = {
        {"0", "5", "12", "480", ""},
        {" 2 ", "3.5", "12", "480", ""},
        {"1,5", "3", "12", "480", "Invalid parameters"},
        {"nan", "3", "12", "480", "Invalid parameters"},
        {"0", "inf", "12", "480", "Invalid parameters"},
        {"0", "1e3", "12", "480", "Invalid parameters"},
        {"1_0", "20", "12", "480", "Invalid parameters"},
        {"-1", "3", "12", "480", "Invalid parameters"},
        {"", "3", "12", "480", "Invalid parameters"},
        {"0", "3", "12.5", "480", "Invalid parameters"},
        {"0", "3", "12", "abc", "Invalid parameters"},
        {"5", "5", "12", "480", "End time must be > start time"},
        {"5", "4", "12", "480", "End time must be > start time"},
        {"abc", "0", "12", "480", "Invalid parameters"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.start) + " / " + row.end);
        const GifFields fields = read_gif_fields(row.start, row.end, row.fps, row.width);
        EXPECT_EQ(fields.refusal, row.refusal);
        // Settings and a refusal exclude each other: a caller finds exactly one of them.
        EXPECT_EQ(fields.settings.has_value(), std::string(row.refusal).empty());
    }
    const auto read = read_gif_fields(" 2 ", "3.5", "15", "320").settings;
    ASSERT_TRUE(read);
    EXPECT_EQ(read->start, 2.0);
    EXPECT_EQ(read->end, 3.5);
    EXPECT_EQ(read->fps, 15);
    EXPECT_EQ(read->width, 320);
}

TEST(GifFields, TheSuggestedEndIsTheLengthUpToFiveSeconds) {
    // 125.7 is limited to 5.0, and shorter lengths keep one decimal.
    EXPECT_EQ(suggested_end(125.7), "5.0");
    EXPECT_EQ(suggested_end(3.24), "3.2");
    // 0.25 is exact in binary, so it is a true tie and goes to the even digit, 0.2 and not 0.3.
    EXPECT_EQ(suggested_end(0.25), "0.2");
    EXPECT_EQ(suggested_end(0), "0.0");
}

TEST(GifCommands, TheRangeSelectsTheInputAndThePaletteMapsTheFrames) {
    // ffmpeg gets a length after -t, not the end time: 3.2 - 1.5 is 1.7000000000000002 in doubles,
    // passed on unrounded.
    const GifSettings settings{1.5, 3.2, 12, 480};
    const auto palette =
        palette_command("ffmpeg", settings, "/v/my.clip.mp4", "/tmp/p/palette.png");
    const std::vector<std::string> palette_expected{"ffmpeg",
                                                    "-nostdin",
                                                    "-y",
                                                    "-ss",
                                                    "1.5",
                                                    "-t",
                                                    "1.7000000000000002",
                                                    "-protocol_whitelist",
                                                    "file,pipe",
                                                    "-i",
                                                    "file:/v/my.clip.mp4",
                                                    "-vf",
                                                    "fps=12,scale=480:-1:flags=lanczos,palettegen",
                                                    "file:/tmp/p/palette.png"};
    EXPECT_EQ(palette, palette_expected);
    const auto gif =
        gif_command("ffmpeg", settings, "/v/my.clip.mp4", "/tmp/p/palette.png", "/out/my.clip.gif");
    // The first 11 arguments, from the program to the video input, must be the same in both runs;
    // otherwise the palette would be built from other frames than those it colours.
    EXPECT_EQ(std::vector<std::string>(gif.begin(), gif.begin() + 11),
              std::vector<std::string>(palette.begin(), palette.begin() + 11));
    // The palette is the second input, hence [1:v] in the filter. The scale and frame rate repeat
    // the palette run's values.
    EXPECT_EQ(std::vector<std::string>(gif.begin() + 11, gif.end()),
              (std::vector<std::string>{
                  "-protocol_whitelist", "file,pipe", "-i", "file:/tmp/p/palette.png", "-lavfi",
                  "fps=12,scale=480:-1:flags=lanczos [x]; [x][1:v] paletteuse",
                  "file:/out/my.clip.gif"}));
}

// Runs make_gif on a clip in its own folder, apart from the output, so a listing of the output
// folder shows just what the run left there.
class GifRun : public ::testing::Test {
  protected:
    MediaResult make(const GifSettings& settings, const std::string& ffmpeg = "ffmpeg") {
        // The name is reserved before the run, and the reservation is moved into make_gif, which
        // from then on has to commit or drop it.
        auto output = ReservedOutput::reserve(out.path(),
                                              [&](int n) { return gif_name(base_name(clip), n); });
        jobs::JobControl control;
        return make_gif(ffmpeg, settings, clip, std::move(output), control);
    }

    testkit::TempDir dir{"tarvelo-gif"};
    testkit::TempDir out{"tarvelo-gif-out"};
    testkit::TempDir fake{"tarvelo-fake-ffmpeg"};
    // Must stay above tmpdir, which reads its path. Members are destroyed in reverse order, so
    // TMPDIR is restored before the folder goes away.
    testkit::TempDir temp{"tarvelo-gif-tmp"};
    // The palette's private folder goes here, so the test sees that nothing is left.
    testkit::ScopedEnv tmpdir{"TMPDIR", temp.path().string()};
    const fs::path clip = dir / "mi clip – ñ.mp4";
};

// 320x240 scaled to a width of 160 keeps its shape and gives a height of 120.
TEST_F(GifRun, ARangeBecomesAGifOfTheWidthAndFramesChosen) {
    ::tarvelo::testing::make_clip(clip, {.seconds = 2, .width = 320, .height = 240, .fps = 25});
    const MediaResult result = make({0.5, 1.5, 10, 160});
    ASSERT_EQ(result.end, MediaResult::End::done) << result.message;
    EXPECT_EQ(result.output, out / "mi clip – ñ.gif");
    const auto facts = ::tarvelo::testing::probe_facts(result.output);
    EXPECT_EQ(facts.format_name, "gif");
    const auto video = ::tarvelo::testing::streams_of(facts, "video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].width, 160);
    EXPECT_EQ(video[0].height, 120);
    EXPECT_NEAR(video[0].frames, 10, 1);  // 1 s at 10 frames per second
    // One name means that the hidden working file was renamed or removed as well.
    EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"mi clip – ñ.gif"}));
    EXPECT_TRUE(names_in(temp.path()).empty());
}

// The clip lasts 1 second and the range starts at 10, so there are no frames to use. The reserved
// name must be released again.
TEST_F(GifRun, ARangePastTheEndFailsAndLeavesNothing) {
    ::tarvelo::testing::make_clip(clip, {.seconds = 1});
    const MediaResult result = make({10, 12, 10, 160});
    EXPECT_EQ(result.end, MediaResult::End::failed);
    EXPECT_FALSE(result.message.empty());
    EXPECT_TRUE(names_in(out.path()).empty());
    EXPECT_TRUE(names_in(temp.path()).empty());
}

TEST_F(GifRun, AnUnreadableVideoShowsFfmpegsWords) {
    testkit::write_file(clip, "not a video\n");
    const MediaResult result = make({0, 1, 10, 160});
    EXPECT_EQ(result.end, MediaResult::End::failed);
    // The message has to carry ffmpeg's own explanation, not a general sentence.
    EXPECT_NE(result.message.find("Invalid data"), std::string::npos) << result.message;
    EXPECT_TRUE(names_in(out.path()).empty());
    EXPECT_TRUE(names_in(temp.path()).empty());
}

TEST_F(GifRun, APaletteRunThatSaysNothingHasTheFixedText) {
    // The content does not matter here, because a script stands in for ffmpeg and finds its mode
    // file through FAKE_FFMPEG_DIR.
    testkit::write_file(clip, "anything");
    testkit::write_file(fake / "mode", "fail");
    testkit::ScopedEnv env("FAKE_FFMPEG_DIR", fake.path().string());
    const MediaResult result =
        make({0, 1, 10, 160}, TARVELO_TEST_SOURCE_DIR "/fakes/fake_ffmpeg.sh");
    EXPECT_EQ(result.end, MediaResult::End::failed);
    // With no output to quote, the user still gets a sentence that names the failed step.
    EXPECT_EQ(result.message, "Palette generation failed");
    EXPECT_TRUE(names_in(out.path()).empty());
    EXPECT_TRUE(names_in(temp.path()).empty());
}

}  // namespace
}  // namespace tarvelo::core::media
