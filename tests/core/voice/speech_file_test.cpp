#include "core/voice/speech_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testkit/temp_dir.h"

namespace tarvelo::core::voice {
namespace {

using namespace std::chrono_literals;

TEST(SpeechFile, TimeLimitGrowsWithTheChunks) {
    const VoiceLimits limits;
    EXPECT_EQ(job_time_limit(limits, 1), 120s);
    EXPECT_EQ(job_time_limit(limits, 2), 180s);
    EXPECT_EQ(job_time_limit(limits, 3), 270s);
    EXPECT_EQ(job_time_limit(limits, 10), 900s);
}

TEST(SpeechFile, TimeoutTextNamesTheRealLimit) {
    const std::string two = tts_timeout_message(120s);
    EXPECT_EQ(two,
              "Timeout: la generación tardó más de 2 minutos. Intenta con un texto más corto.");
    EXPECT_EQ(tts_timeout_message(180s),
              "Timeout: la generación tardó más de 3 minutos. Intenta con un texto más corto.");
    EXPECT_EQ(tts_timeout_message(270s),
              "Timeout: la generación tardó más de 5 minutos. Intenta con un texto más corto.");
    EXPECT_EQ(tts_timeout_message(300ms),
              "Timeout: la generación tardó más de 1 minuto. Intenta con un texto más corto.");
}

TEST(SpeechFile, OutputNamesNeverReuseAFile) {
    const testkit::TempDir dir;
    EXPECT_EQ(first_free_output_path(dir.path(), "tts_20261217_090503", ".mp3"),
              dir / "tts_20261217_090503.mp3");
    std::ofstream(dir / "tts_20261217_090503.mp3") << "x";
    std::ofstream(dir / "tts_20261217_090503_1.mp3") << "x";
    EXPECT_EQ(first_free_output_path(dir.path(), "tts_20261217_090503", ".mp3"),
              dir / "tts_20261217_090503_2.mp3");
}

}  // namespace
}  // namespace tarvelo::core::voice
