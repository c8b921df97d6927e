/*
 * Runs whole transcriptions with toy models and compares them with golden results. A DriverTest
 * case names a golden file whose metadata gives the model options, the length of the tone, the
 * language and the task; transcribe() builds the model and the sound from it, and expect_golden()
 * checks the outcome. Separate tests look at the nice values of the compute threads and at the
 * errors for bad input.
 */
#include "speech/whisper_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "golden.h"
#include "media.h"
#include "testkit/temp_dir.h"

namespace tarvelo::speech {
namespace {

using testing::Golden;
using ::testing::HasSubstr;

struct Outcome {
    TranscriptionInfo info;
    std::vector<Segment> segments;
};

// A toy model biased so that decoding follows a known chain of tokens, on a tone:
// the segments must be those of the NumPy reference.
class DriverTest : public ::testing::TestWithParam<std::string> {
  protected:
    Outcome transcribe(int threads) {
        const auto golden = Golden::load(GetParam());
        testing::make_toy_model(dir / "model", golden.meta["model"]);
        testing::write_wav(dir / "sound.wav", testing::tone(golden.meta["seconds"].get<double>()));
        const auto model = WhisperModel::load((dir / "model").string(), {.threads = threads});
        TranscribeOptions options;
        // Null in the golden file leaves the language as the options were constructed.
        if (!golden.meta["language"].is_null()) {
            options.language = golden.meta["language"].get<std::string>();
        }
        options.task = golden.meta["task"] == "translate" ? Task::translate : Task::transcribe;
        Outcome run;
        run.info = model.transcribe(dir / "sound.wav", options, [&](const Segment& segment) {
            // Segments come one by one through the callback, while the return value fills only the
            // info.
            run.segments.push_back(segment);
        });
        return run;
    }

    void expect_golden(const Outcome& run) {
        const auto golden = Golden::load(GetParam());
        const auto& info = golden.meta["info"];
        EXPECT_EQ(run.info.language, info["language"]);
        EXPECT_NEAR(run.info.language_probability, info["language_probability"], 1e-4);
        EXPECT_EQ(run.info.duration, info["duration"]);
        const auto& expected = golden.meta["segments"];
        // Stops here on a different count, as the loop indexes both lists by the golden size.
        ASSERT_EQ(run.segments.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(run.segments[i].start, expected[i]["start"].get<double>());
            EXPECT_EQ(run.segments[i].end, expected[i]["end"].get<double>());
            EXPECT_EQ(run.segments[i].text, expected[i]["text"]);
        }
    }

    testkit::TempDir dir;
};

TEST_P(DriverTest, SegmentsMatchTheReference) {
    expect_golden(transcribe(2));
}

// substr(7) drops the prefix "driver_" from the test's name: driver_speech_two_windows becomes
// speech_two_windows.
INSTANTIATE_TEST_SUITE_P(Cases, DriverTest, ::testing::ValuesIn(testing::golden_names("driver_")),
                         [](const auto& info) { return info.param.substr(7); });

// A type of its own, so that it gets only the case named below; a TEST_P on DriverTest would run
// for every golden case.
class SameResultTest : public DriverTest {};

TEST_P(SameResultTest, OneThreadGivesWhatTwoGive) {
    expect_golden(transcribe(1));
}

INSTANTIATE_TEST_SUITE_P(Threads, SameResultTest, ::testing::Values("driver_speech_two_windows"),
                         [](const auto& info) { return info.param.substr(7); });

// The nice value of each thread of this process, by thread id.
std::map<int, int> thread_nice_values() {
    std::map<int, int> values;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The command name stands in parentheses and may itself hold spaces or a ')', so reading
        // starts after the last one. Skipping ") " lands on field 3, the state.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        // Fields 3 to 19 are read one over the other, so `field` ends as number 19, the nice
        // value.
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        values[std::stoi(task.path().filename().string())] = std::stoi(field);
    }
    return values;
}

TEST(WhisperModel, ItsComputeThreadsRunBelowTheCallersPriority) {
    testkit::TempDir dir;
    testing::make_toy_model(dir / "model", {"--layers", "1", "1"});
    testing::write_wav(dir / "sound.wav", testing::tone(1));
    const auto model = WhisperModel::load((dir / "model").string(), {.threads = 3});
    model.transcribe(dir / "sound.wav", {.language = "en"}, [](const Segment&) {});
    const auto nice = thread_nice_values();
    EXPECT_EQ(nice.at(::gettid()), 0);
    // With three threads the caller is one of them, so at least two others must be at nice 10 or
    // above.
    EXPECT_GE(
        std::count_if(nice.begin(), nice.end(), [](auto entry) { return entry.second >= 10; }), 2);
}

TEST(WhisperModel, UnknownSizesAndLanguagesAreModelErrors) {
    EXPECT_THAT(
        [] {
            // Turns the exception into its message. Without one the result is empty and the match
            // fails.
            try {
                WhisperModel::load("enormous");
            } catch (const ModelError& error) {
                return std::string(error.what());
            }
            return std::string();
        }(),
        HasSubstr("There is no speech model named \"enormous\""));
    testkit::TempDir dir;
    testing::make_toy_model(dir / "model", {"--layers", "1", "1"});
    testing::write_wav(dir / "sound.wav", testing::tone(1));
    const auto model = WhisperModel::load((dir / "model").string());
    EXPECT_THROW(model.transcribe(dir / "sound.wav", {.language = "xx"}, [](const Segment&) {}),
                 ModelError);
    EXPECT_THROW(model.transcribe(dir / "none.wav", {}, [](const Segment&) {}), MediaError);
}

}  // namespace
}  // namespace tarvelo::speech
