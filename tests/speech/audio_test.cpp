/*
 * Runs the real ffmpeg through decode_audio and checks the length, scale and errors of what
 * arrives. The inputs are small clips and WAV files made in a temporary folder. Most tests go
 * through the fixture's decode, which turns the result into text, so that a sample count and an
 * error message can be compared in the same way. After each test the fixture also checks that no
 * child process is left.
 */
#include "speech/audio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "media.h"
#include "speech/errors.h"
#include "testkit/processes.h"
#include "testkit/temp_dir.h"

namespace tarvelo::speech {
namespace {

using ::testing::HasSubstr;

class AudioTest : public ::testing::Test {
  protected:
    // The number of samples, or the MediaError's text.
    std::string decode(const std::filesystem::path& media) {
        // Sound arrives in blocks of unspecified size, so their lengths are added up.
        std::size_t samples = 0;
        try {
            decode_audio("ffmpeg", media,
                         [&](std::span<const float> block) { samples += block.size(); }, {});
        } catch (const MediaError& error) {
            return std::string("error: ") + error.what();
        }
        return std::to_string(samples);
    }

    // Runs after failed and cancelled decodes too, so each way out of decode_audio has to wait for
    // its child. A child that has ended but was not waited for may still be listed.
    void TearDown() override { EXPECT_TRUE(testkit::children_of(::getpid()).empty()); }

    testkit::TempDir dir;
};

TEST_F(AudioTest, AnyMediaBecomes16kHzMonoOfItsLength) {
    struct Case {
        const char* name;
        std::vector<std::string> inputs;
        std::vector<std::string> options;
    };
    for (const auto& row :
         {Case{"stereo.wav", {"sine=frequency=440:sample_rate=44100:duration=2.5"}, {"-ac", "2"}},
          Case{"video.mkv",
               {"testsrc=size=64x48:rate=10:duration=2.5",
                "sine=frequency=300:sample_rate=48000:duration=2.5"},
               {"-c:v", "mpeg4", "-c:a", "aac", "-shortest"}}}) {
        SCOPED_TRACE(row.name);
        testing::make_clip(dir / row.name, row.inputs, row.options);
        const auto result = decode(dir / row.name);
        // Has to stop the test here, because std::stod would throw on a text that starts with
        // "error".
        ASSERT_EQ(result.find("error"), std::string::npos) << result;
        // 2.5 s at 16000 samples a second are 40000. The margin of 1200 samples, or 75 ms, leaves
        // room for resampling and for the padding of the AAC codec.
        EXPECT_NEAR(std::stod(result), 40000, 1200);
    }
}

TEST_F(AudioTest, TheSamplesArriveScaledAsTheyWereWritten) {
    testing::write_wav(dir / "exact.wav", {0, 16384, -32768, 32767, -1});
    std::vector<float> samples;
    decode_audio("ffmpeg", dir / "exact.wav",
                 [&](std::span<const float> block) {
                     samples.insert(samples.end(), block.begin(), block.end());
                 },
                 {});
    // Each sample is divided by 32768, so -32768 gives exactly -1 and 32767 stays just below 1. A
    // float holds all of these quotients exactly, so the comparison needs no tolerance.
    EXPECT_EQ(samples, (std::vector<float>{0.0f, 0.5f, -1.0f, 32767 / 32768.0f, -1 / 32768.0f}));
}

// However a name reads, it names a file: never an option, never a protocol.
TEST_F(AudioTest, NamesThatLookLikeOptionsOrProtocolsAreFiles) {
    // The three lengths tell which file was read: "concat:x.wav" taken as a protocol would open
    // x.wav and give 16000 samples instead of 4000.
    testing::write_wav(dir / "x.wav", testing::tone(1.0));
    testing::write_wav(dir / "-x.wav", testing::tone(0.5));
    testing::write_wav(dir / "concat:x.wav", testing::tone(0.25));
    EXPECT_EQ(decode(dir / "-x.wav"), "8000");
    EXPECT_EQ(decode(dir / "concat:x.wav"), "4000");
    const auto here = std::filesystem::current_path();
    // With a folder in front, a name no longer begins with a dash or a protocol. Only relative
    // names test that, and the working folder belongs to the whole process, so it is put back at
    // the end.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(decode("-x.wav"), "8000");
    EXPECT_EQ(decode("concat:x.wav"), "4000");
    std::filesystem::current_path(here);
}

TEST_F(AudioTest, MediaWithoutSoundFailsWithAClearReason) {
    // This clip is readable but has only a picture, while the empty file cannot be read at all;
    // the two get different messages.
    testing::make_clip(dir / "silent.mkv", {"testsrc=size=64x48:rate=10:duration=1"},
                       {"-c:v", "mpeg4"});
    testkit::write_file(dir / "empty.mp3", "");
    EXPECT_EQ(decode(dir / "silent.mkv"), "error: silent.mkv has no sound to transcribe.");
    EXPECT_THAT(decode(dir / "empty.mp3"),
                HasSubstr("error: Could not read the sound of empty.mp3"));
    EXPECT_THAT(decode(dir / "missing.wav"), HasSubstr("does not exist"));
    // A folder exists but is not a media file, and is reported like a missing one.
    EXPECT_THAT(decode(dir.path()), HasSubstr("does not exist"));
}

TEST_F(AudioTest, ACancelEndsTheDecodingAndItsChild) {
    testing::write_wav(dir / "long.wav", testing::tone(20));
    // The stop is asked from inside the block callback, so the decoding is already under way.
    // Later calls of request_stop change nothing, and TearDown checks that the child is gone.
    std::stop_source stop;
    EXPECT_THROW(decode_audio(
                     "ffmpeg", dir / "long.wav",
                     [&](std::span<const float>) { stop.request_stop(); }, stop.get_token()),
                 Cancelled);
}

}  // namespace
}  // namespace tarvelo::speech
