/*
 * Checks the log-mel spectrogram against stored golden values, the 30-band-wide slices cut from
 * it, and the filter banks it uses. Signals are pushed through the builder in blocks before
 * finish() yields the frames, so block joins are exercised too. The spectrogram lies frame by
 * frame with 80 values each, while a window lies band by band.
 */
#include "speech/log_mel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "golden.h"

namespace tarvelo::speech {
namespace {

using testing::Golden;

// Streams the signal in blocks of an awkward size, as ffmpeg's pipe delivers it.
LogMel build(const std::vector<float>& samples) {
    LogMelBuilder builder(80);
    // The last block is cut to what remains; a signal of 8000 samples goes in as 4097 and then
    // 3903.
    for (std::size_t at = 0; at < samples.size(); at += 4097) {
        const std::size_t end = std::min(samples.size(), at + 4097);
        builder.push(std::span(samples).subspan(at, end - at));
    }
    return builder.finish();
}

TEST(LogMel, MatchesTheReferenceForEachSignalAndLength) {
    const auto names = testing::golden_names("mel_");
    ASSERT_EQ(names.size(), 8u);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const auto golden = Golden::load(name);
        const auto mel = build(
            testing::test_signal(golden.meta["signal"], golden.meta["samples"].get<std::size_t>()));
        ASSERT_EQ(mel.frames(), golden.meta["frames"].get<std::size_t>());
        EXPECT_EQ(mel.content_frames, golden.meta["content_frames"].get<std::size_t>());
        const auto expected = golden.array("values", name);
        double worst = 0;
        std::size_t row = 0;
        // The golden array holds only the picked frames, back to back, so row counts through it
        // while frame indexes the full spectrogram.
        for (const std::size_t frame : golden.meta["picked"]) {
            for (int m = 0; m < 80; ++m) {
                worst = std::max(
                    worst, double(std::abs(mel.values[frame * 80 + m] - expected[row * 80 + m])));
            }
            ++row;
        }
        EXPECT_LE(worst, 1e-4);
    }
}

TEST(LogMel, AWindowStartsAtItsFrameAndPadsWithZerosPastTheEnd) {
    const auto mel = build(testing::test_signal("chirp", 8000));
    const auto window = mel.window(mel.frames() - 10);
    EXPECT_EQ(window.size(), 80u * WINDOW_FRAMES);
    EXPECT_EQ(window[0], mel.values[(mel.frames() - 10) * 80]);
    // The window begins ten frames before the end, so column 9 of band 5 is the last real frame
    // and column 10 is already padding.
    EXPECT_EQ(window[5 * WINDOW_FRAMES + 9], mel.values[(mel.frames() - 1) * 80 + 5]);
    EXPECT_EQ(window[5 * WINDOW_FRAMES + 10], 0.0f);
}

TEST(LogMel, TheNyquistBinWeighsNothingInAnyBank) {
    for (const int mels : {80, 128}) {
        const auto bank = mel_filters(mels);
        ASSERT_EQ(bank.size(), std::size_t(mels) * 201);
        for (int m = 0; m < mels; ++m) {
            EXPECT_EQ(bank[m * 201 + 200], 0.0) << m;
        }
    }
}

}  // namespace
}  // namespace tarvelo::speech
