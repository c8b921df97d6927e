/*
 * Speaks sentences with espeak-ng, transcribes the sound with a real Whisper model and looks for
 * telling words in the result. Each test goes from speak(), which writes a WAV file, to heard(),
 * which joins the segments into one lower-case text. Only a few words are checked, as the exact
 * wording depends on the model.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "speech/whisper_model.h"
#include "support/child.h"
#include "support/text.h"
#include "testkit/temp_dir.h"

namespace tarvelo::speech {
namespace {

using ::testing::HasSubstr;

// Runs only where TARVELO_WHISPER_MODEL_DIR names a downloaded model folder (the hub
// cannot be reached from CI): espeak-ng says a sentence, the model must hear it.
class RealModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* folder = std::getenv("TARVELO_WHISPER_MODEL_DIR");
        if (folder == nullptr || *folder == '\0') {
            // Skipping in SetUp keeps the test body from running, so the bodies can use model
            // without a null check.
            GTEST_SKIP() << "TARVELO_WHISPER_MODEL_DIR names no model";
        }
        model = std::make_unique<WhisperModel>(WhisperModel::load(folder));
    }

    std::filesystem::path speak(const std::string& voice, const std::string& text) {
        // The file is named after the voice, so a second sentence in the same voice would replace
        // the first within a test.
        const auto path = dir / (voice + ".wav");
        support::ChildOptions options;
        options.argv = {"espeak-ng", "-v", voice, "-s", "140", "-w", path.string(), text};
        EXPECT_TRUE(support::run(options).exit.succeeded());
        return path;
    }

    std::string heard(const std::filesystem::path& sound, const TranscribeOptions& options,
                      TranscriptionInfo* info = nullptr) {
        std::string text;
        // The text arrives segment by segment through the callback, while the returned value
        // carries details such as the language.
        const auto result = model->transcribe(
            sound, options, [&](const Segment& segment) { text += segment.text; });
        if (info != nullptr) {
            *info = result;
        }
        return support::lower_case(text);
    }

    testkit::TempDir dir;
    std::unique_ptr<WhisperModel> model;
};

TEST_F(RealModelTest, EnglishAndSpanishComeBackWithTheirWords) {
    TranscriptionInfo info;
    // No language is given, so the "en" checked below must come from detection; the Spanish call
    // names its language.
    const auto english =
        heard(speak("en", "The weather is nice today and the garden is green."), {}, &info);
    EXPECT_EQ(info.language, "en");
    EXPECT_THAT(english, HasSubstr("weather"));
    EXPECT_THAT(english, HasSubstr("garden"));
    const auto spanish =
        heard(speak("es", "Hoy hace buen tiempo y el jardín está verde."), {.language = "es"});
    EXPECT_THAT(spanish, HasSubstr("tiempo"));
    EXPECT_THAT(spanish, HasSubstr("verde"));
}

TEST_F(RealModelTest, SpanishIsTranslatedIntoEnglish) {
    // The sound is Spanish and the expected words are English, so a plain transcription would
    // fail.
    const auto english = heard(speak("es", "El perro come pan en la cocina."),
                               {.language = "es", .task = Task::translate});
    EXPECT_THAT(english, HasSubstr("dog"));
    EXPECT_THAT(english, HasSubstr("bread"));
}

}  // namespace
}  // namespace tarvelo::speech
