/*
 * Checks media conversion at two levels. The command tests build an ffmpeg argument list and
 * compare it without running anything. The run tests make a real clip, convert it through
 * convert(), and examine the result with ffprobe, the reported percentages and what is left in the
 * output folder. Where a failure has to be exact, a fake ffmpeg script takes the real one's place,
 * steered by files in a folder named by an environment variable.
 */
#include "core/media/conversion.h"
#include "core/media/media_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "clips.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

namespace tarvelo::core::media {
namespace {

namespace fs = std::filesystem;
using ::tarvelo::testing::names_in;
using Args = std::vector<std::string>;

// The arguments between the input and "-progress".
Args mode_part(const ConversionSettings& settings) {
    const Args argv = conversion_command("ffmpeg", settings, "/in/clip.avi", "/out/clip.mp4");
    // One past the input, so the range starts with the first argument that depends on the
    // settings. Both markers have to be in the list for the range to be valid.
    const auto first = std::find(argv.begin(), argv.end(), "file:/in/clip.avi") + 1;
    const auto last = std::find(argv.begin(), argv.end(), "-progress");
    return Args(first, last);
}

TEST(ConversionCommand, ModesAndFormatsPickTheirArguments) {
    struct Case {
        ConversionSettings settings;
        Args expected;
    };
    // Each row gives mode, format, resolution and bitrate. A size of 1280x720 becomes the filter
    // scale=1280:720 for video and is ignored for audio. The wav and flac rows have no -b:a,
    // because their bitrate setting does not apply.
    const Case cases[] = {
        {{"video", "mp4", std::nullopt, "192"}, {"-b:a", "192k", "-c:v", "libx264", "-c:a", "aac"}},
        {{"video", "webm", "1280x720", "128"},
         {"-vf", "scale=1280:720", "-b:a", "128k", "-c:v", "libvpx-vp9", "-c:a", "libopus"}},
        {{"video", "avi", std::nullopt, "64"}, {"-b:a", "64k", "-c:v", "mpeg4", "-c:a", "mp3"}},
        {{"audio", "mp3", "1280x720", "320"}, {"-vn", "-c:a", "libmp3lame", "-b:a", "320k"}},
        {{"audio", "wav", std::nullopt, "320"}, {"-vn", "-c:a", "pcm_s16le"}},
        {{"audio", "flac", std::nullopt, "320"}, {"-vn", "-c:a", "flac"}},
        {{"extract", "ogg", std::nullopt, "96"}, {"-vn", "-c:a", "libvorbis", "-b:a", "96k"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.settings.mode + " " + row.settings.format);
        EXPECT_EQ(mode_part(row.settings), row.expected);
    }
    // Extracting and converting audio are the same work for ffmpeg; the two modes must not drift
    // apart.
    EXPECT_EQ(mode_part({"audio", "aac", std::nullopt, "192"}),
              mode_part({"extract", "aac", std::nullopt, "192"}));
}

TEST(ConversionCommand, FfmpegReadsOnlyLocalFilesAndNoTerminal) {
    // An input name that starts with a dash would be read as an option. It has to come out as an
    // absolute path with a "file:" prefix.
    const Args argv = conversion_command("/opt/ffmpeg", {}, "-i.mp4", "/out/x.mp4");
    EXPECT_EQ(argv.front(), "/opt/ffmpeg");
    EXPECT_NE(std::find(argv.begin(), argv.end(), "-nostdin"), argv.end());
    const auto whitelist = std::find(argv.begin(), argv.end(), "-protocol_whitelist");
    ASSERT_NE(whitelist, argv.end());
    // The value follows its option directly. With this list ffmpeg opens nothing over the network,
    // even when a media file refers to an address.
    EXPECT_EQ(*(whitelist + 1), "file,pipe");
    EXPECT_NE(
        std::find(argv.begin(), argv.end(), "file:" + (fs::current_path() / "-i.mp4").string()),
        argv.end());
    EXPECT_EQ(argv.back(), "file:/out/x.mp4");
}

class ConversionRun : public ::testing::Test {
  protected:
    // Runs after all members are built, so clip and its folder are ready although they are
    // declared further down.
    void SetUp() override { testing::make_clip(clip, {.seconds = 1, .width = 160, .height = 120}); }

    struct Run {
        MediaResult result;
        std::vector<int> percents;
        bool determinate = false;
    };
    // Runs one conversion to its end on the calling thread and gathers what it reported. A
    // duration of 0 stands for unknown.
    Run convert(const ConversionSettings& settings, double duration,
                const std::string& ffmpeg = "ffmpeg") {
        Run run;
        // The name is produced by a function of n, so that the reservation can ask for another one
        // when a name is taken. The reserved output is then moved into the run, which owns it from
        // there on.
        auto output = ReservedOutput::reserve(
            out.path(), [&](int n) { return converted_name(base_name(clip), settings.format, n); });
        jobs::JobControl control;
        run.result = run_conversion(ffmpeg, settings, clip, std::move(output), duration, control,
                                    {.on_determinate = [&] { run.determinate = true; },
                                     .on_percent = [&](int p) { run.percents.push_back(p); }});
        return run;
    }

    testkit::TempDir dir{"tarvelo-conv"};
    testkit::TempDir out{"tarvelo-conv-out"};
    // Needs dir to be declared before it. Spaces, accents and Japanese characters in the name put
    // every conversion through a path that is not plain ASCII.
    const fs::path clip = dir / "canción ñ – 日本.mp4";
};

TEST_F(ConversionRun, EveryFormatOfEveryModeMakesItsFile) {
    struct Case {
        std::string mode;
        std::string format;
        std::optional<std::string> resolution;
        std::string format_name;  // a part of ffprobe's format_name
        std::string video_codec;  // empty: no video stream
        std::string audio_codec;
        // The clip's own width, expected unless a row asks for another size; the mp4 row scales to
        // 320.
        int width = 160;
    };
    const Case cases[] = {
        {"video", "mp4", "320x240", "mp4", "h264", "aac", 320},
        {"video", "avi", std::nullopt, "avi", "mpeg4", "mp3"},
        {"video", "mkv", std::nullopt, "matroska", "h264", "aac"},
        {"video", "mov", std::nullopt, "mov", "h264", "aac"},
        {"video", "webm", std::nullopt, "webm", "vp9", "opus"},
        {"audio", "mp3", std::nullopt, "mp3", "", "mp3"},
        {"audio", "wav", std::nullopt, "wav", "", "pcm_s16le"},
        {"audio", "aac", std::nullopt, "aac", "", "aac"},
        {"extract", "ogg", std::nullopt, "ogg", "", "vorbis"},
        {"extract", "flac", std::nullopt, "flac", "", "flac"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mode + " " + row.format);
        // The clip lasts one second, so 1.0 is its true duration and the percentages can be worked
        // out from it.
        const Run run = convert({row.mode, row.format, row.resolution, "128"}, 1.0);
        ASSERT_EQ(run.result.end, MediaResult::End::done) << run.result.message;
        EXPECT_EQ(run.result.output.filename(), base_name(clip) + "_converted." + row.format);
        const auto facts = testing::probe_facts(run.result.output);
        // ffprobe can list several names for one container, such as "matroska,webm", so a part is
        // enough.
        EXPECT_NE(facts.format_name.find(row.format_name), std::string::npos) << facts.format_name;
        const auto video = testing::streams_of(facts, "video");
        if (row.video_codec.empty()) {
            EXPECT_TRUE(video.empty());
        } else {
            ASSERT_EQ(video.size(), 1u);
            EXPECT_EQ(video[0].codec_name, row.video_codec);
            EXPECT_EQ(video[0].width, row.width);
        }
        const auto audio = testing::streams_of(facts, "audio");
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0].codec_name, row.audio_codec);
        EXPECT_TRUE(std::is_sorted(run.percents.begin(), run.percents.end()));
        // Sorted with no two neighbours equal means strictly rising: no percentage is reported
        // twice.
        EXPECT_EQ(std::adjacent_find(run.percents.begin(), run.percents.end()), run.percents.end());
        ASSERT_FALSE(run.percents.empty());
        EXPECT_EQ(run.percents.back(), 100);
        // Removed so that the folder can be checked after the loop: anything still in it would be
        // a leftover from one of the runs.
        fs::remove(run.result.output);
    }
    EXPECT_TRUE(names_in(out.path()).empty());
}

TEST_F(ConversionRun, AnUnknownDurationIsFoundInFfmpegsLog) {
    const Run run = convert({"audio", "wav", std::nullopt, "128"}, 0);
    ASSERT_EQ(run.result.end, MediaResult::End::done) << run.result.message;
    // Without a duration there is no percentage to show at first. The callback marks the point
    // where one has been found in ffmpeg's log.
    EXPECT_TRUE(run.determinate);
    ASSERT_FALSE(run.percents.empty());
    EXPECT_EQ(run.percents.back(), 100);
}

TEST_F(ConversionRun, AFailedRunShowsFfmpegsLastLineAndLeavesNothing) {
    // Replaces the clip from SetUp with plain text, so that the real ffmpeg starts and then gives
    // up on its input.
    testkit::write_file(clip, "not a video at all\n");
    const Run run = convert({"video", "mp4", std::nullopt, "128"}, 0);
    EXPECT_EQ(run.result.end, MediaResult::End::failed);
    EXPECT_NE(run.result.message.find("Invalid data"), std::string::npos) << run.result.message;
    // The reserved output name must be released as well, not just a partly written file.
    EXPECT_TRUE(names_in(out.path()).empty());
}

TEST_F(ConversionRun, AnFfmpegThatSaysNothingFailsWithUnknownError) {
    testkit::TempDir fake{"tarvelo-fake-ffmpeg"};
    // The fake is told to fail with code 3 and is given no error text, so there is no last line to
    // show and the fixed message takes its place.
    testkit::write_file(fake / "mode", "fail");
    testkit::write_file(fake / "code", "3");
    testkit::ScopedEnv env("FAKE_FFMPEG_DIR", fake.path().string());
    const Run run = convert({"video", "mp4", std::nullopt, "128"}, 1.0,
                            TARVELO_TEST_SOURCE_DIR "/fakes/fake_ffmpeg.sh");
    EXPECT_EQ(run.result.end, MediaResult::End::failed);
    EXPECT_EQ(run.result.message, "Unknown error");
    EXPECT_TRUE(names_in(out.path()).empty());
}

TEST_F(ConversionRun, AnExitZeroWithoutAFileIsAFailure) {
    testkit::TempDir fake{"tarvelo-fake-ffmpeg"};
    testkit::write_file(fake / "mode", "fail");
    // Exit code 0 alone does not count as success: the output file has to be there too.
    testkit::write_file(fake / "code", "0");
    testkit::ScopedEnv env("FAKE_FFMPEG_DIR", fake.path().string());
    const Run run = convert({"video", "mp4", std::nullopt, "128"}, 1.0,
                            TARVELO_TEST_SOURCE_DIR "/fakes/fake_ffmpeg.sh");
    EXPECT_EQ(run.result.end, MediaResult::End::failed);
    EXPECT_TRUE(names_in(out.path()).empty());
}

TEST_F(ConversionRun, OutputThatIsNotUtf8NeitherFailsAGoodRunNorHidesAnError) {
    // ffmpeg names this input in its log with the byte as it stands.
    const fs::path odd = dir / "clip\xff.mp4";
    // A file name on Linux is a row of bytes and need not be valid UTF-8. From here on the
    // fixture's clip path no longer exists.
    fs::rename(clip, odd);
    // Reserved by hand, because convert() always takes the fixture's clip as its input.
    auto output =
        ReservedOutput::reserve(out.path(), [](int n) { return converted_name("odd", "wav", n); });
    jobs::JobControl control;
    const MediaResult good = run_conversion("ffmpeg", {"audio", "wav", std::nullopt, "128"}, odd,
                                            std::move(output), 1.0, control, {});
    EXPECT_EQ(good.end, MediaResult::End::done) << good.message;
    fs::remove(good.output);

    testkit::TempDir fake{"tarvelo-fake-ffmpeg"};
    testkit::write_file(fake / "mode", "fail");
    testkit::write_file(fake / "code", "1");
    // The byte 0xE9 is not valid UTF-8 before a full stop. It must show up as a replacement
    // character, with the rest of the line intact and its newline gone.
    testkit::write_file(fake / "err.fail", "Error opening output caf\xe9.mp4\n");
    testkit::ScopedEnv env("FAKE_FFMPEG_DIR", fake.path().string());
    const Run bad = convert({"video", "mp4", std::nullopt, "128"}, 1.0,
                            TARVELO_TEST_SOURCE_DIR "/fakes/fake_ffmpeg.sh");
    EXPECT_EQ(bad.result.end, MediaResult::End::failed);
    EXPECT_EQ(bad.result.message, "Error opening output caf\uFFFD.mp4");
}

}  // namespace
}  // namespace tarvelo::core::media
