#include "core/voice/tts_job.h"

#include <gtest/gtest.h>

#include <future>

#include "core/voice/text_chunks.h"
#include "voice_fixture.h"

namespace tarvelo::core::voice {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* STAMP = "20261217_090503";

class TtsJobTest : public ::testing::Test {
  protected:
    VoiceClientOptions options_for(const FakeVoiceService& fake) {
        VoiceClientOptions options;
        options.service = fake.service();
        options.skew = &skew;
        return options;
    }

    TtsJobRequest request(std::string text) const {
        return {std::move(text), {"es-EC-AndreaNeural", "+0%"}, output.path(), STAMP};
    }

    // Starts a job and hands back its one outcome.
    std::future<SpeechOutcome> start(std::unique_ptr<TtsJob>& job, TtsJobRequest request,
                                     VoiceClientOptions options) {
        auto promise = std::make_shared<std::promise<SpeechOutcome>>();
        auto outcome = promise->get_future();
        job = std::make_unique<TtsJob>(
            std::move(request), std::move(options),
            [promise](SpeechOutcome result) { promise->set_value(std::move(result)); });
        return outcome;
    }

    SpeechOutcome run(TtsJobRequest request, VoiceClientOptions options) {
        std::unique_ptr<TtsJob> job;
        auto outcome = start(job, std::move(request), std::move(options));
        if (outcome.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "the job did not end";
            return {};
        }
        return outcome.get();
    }

    SpeechOutcome run(const FakeVoiceService& fake, std::string text) {
        return run(request(std::move(text)), options_for(fake));
    }

    ClockSkew skew;
    testkit::TempDir output{"tarvelo-tts-out"};
};

TEST_F(TtsJobTest, WritesOneMp3ThatANewJobNeverOverwrites) {
    const FakeVoiceService fake;
    const auto first = run(fake, "Hola, ¿cómo estás?");
    ASSERT_EQ(first.kind, SpeechOutcome::Kind::done) << first.message;
    EXPECT_EQ(first.path, output / "tts_20261217_090503.mp3");
    EXPECT_EQ(read_file(first.path), read_file(test_mp3()));

    support::ChildOptions probe;
    probe.argv = {"ffprobe",
                  "-v",
                  "error",
                  "-show_entries",
                  "format=format_name",
                  "-of",
                  "default=noprint_wrappers=1:nokey=1",
                  first.path.string()};
    const auto probed = support::run(probe);
    EXPECT_TRUE(probed.exit.succeeded()) << probed.err;
    EXPECT_EQ(probed.out, "mp3\n");

    const auto second = run(fake, "Otra vez en el mismo segundo.");
    ASSERT_EQ(second.kind, SpeechOutcome::Kind::done) << second.message;
    EXPECT_EQ(second.path, output / "tts_20261217_090503_1.mp3");
    EXPECT_EQ(files_in(output.path()),
              (std::vector<std::string>{"tts_20261217_090503.mp3", "tts_20261217_090503_1.mp3"}));
}

TEST_F(TtsJobTest, SpeaksTheChunksOneAfterAnotherIntoOneFile) {
    const FakeVoiceService fake;
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "Sentence number " + std::to_string(i) + " of the text. ";
    }
    const auto outcome = run(fake, text);
    ASSERT_EQ(outcome.kind, SpeechOutcome::Kind::done) << outcome.message;
    const auto chunks = tts_split_text(text);
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(fake.texts(), chunks);
    EXPECT_EQ(read_file(outcome.path), repeat(read_file(test_mp3()), chunks.size()));
}

TEST_F(TtsJobTest, HugeTextsGoOutInRequestsTheServiceTakes) {
    // A megabyte of Chinese sentences: chunks of 2000 characters are 6000 bytes, so
    // each goes out in two requests.
    const std::string sentences = repeat(repeat("漢字仮名交じり文", 24) + "。", 1800);
    // 100 KB with neither a sentence end nor a blank: one chunk of 25 requests.
    const std::string solid = std::string(100 * 1024, 'x');
    for (const std::string& text : {sentences, solid}) {
        const FakeVoiceService fake;
        const auto outcome = run(fake, text);
        ASSERT_EQ(outcome.kind, SpeechOutcome::Kind::done) << outcome.message;
        EXPECT_EQ(fake.lines("BAD "), std::vector<std::string>{});
        std::string sent;
        for (const auto& piece : fake.texts()) {
            EXPECT_LE(piece.size(), 4096u);
            sent += piece;
        }
        // Chunks join their sentences with a blank; nothing else is added or lost.
        std::erase(sent, ' ');
        EXPECT_EQ(sent, text);
        EXPECT_EQ(read_file(outcome.path), repeat(read_file(test_mp3()), fake.connections()));
        fs::remove(outcome.path);
    }
}

TEST_F(TtsJobTest, EveryFailureIsASentenceAndLeavesNoFile) {
    const std::string misunderstood =
        "The voice service sent a message this program does not understand.";
    // The limits that time-outs need are short; elsewhere they stay long, so a busy
    // machine cannot turn a failure under test into a time-out.
    VoiceLimits stall_limits;
    stall_limits.idle = 1s;
    VoiceLimits trickle_limits;
    trickle_limits.job_floor = 2s;
    trickle_limits.job_per_chunk = 1s;
    const struct {
        const char* plan;
        std::string message;
        VoiceLimits limits;
    } cases[] = {
        {"close1011",
         "The voice service ended the connection before the speech was complete (code 1011).",
         {}},
        {"drop", "The connection to the voice service was lost.", {}},
        {"noend",
         "The voice service ended the connection before the speech was complete (code 1000).",
         {}},
        {"bad_length", misunderstood, {}},
        {"bad_path", misunderstood, {}},
        {"bad_type", misunderstood, {}},
        {"bad_text", misunderstood, {}},
        {"bad_short", misunderstood, {}},
        {"bad_untyped", misunderstood, {}},
        {"bad_empty", misunderstood, {}},
        {"noaudio", "No audio data received from server.", {}},
        {"closenoaudio", "No audio data received from server.", {}},
        // A stall runs into the idle limit, yet the text names the job's limit.
        {"stall", "Timeout: la generación tardó más de 2 minutos. Intenta con un texto más corto.",
         stall_limits},
        {"trickle", "Timeout: la generación tardó más de 1 minuto. Intenta con un texto más corto.",
         trickle_limits},
    };
    // One connection a job: connection i meets the plan of row i.
    FakeVoiceService::Options plan;
    plan.plan.clear();
    for (const auto& c : cases) {
        plan.plan += (plan.plan.empty() ? "" : ",") + std::string(c.plan);
    }
    const FakeVoiceService fake(plan);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan);
        auto options = options_for(fake);
        options.limits = c.limits;
        const auto outcome = run(request("Hola."), options);
        EXPECT_EQ(outcome.kind, SpeechOutcome::Kind::failed);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(files_in(output.path()), std::vector<std::string>{});
    }
}

TEST_F(TtsJobTest, AFailureInALaterChunkKeepsNothingOfTheEarlierOnes) {
    FakeVoiceService::Options options;
    options.plan = "ok,drop";
    const FakeVoiceService fake(options);
    const auto outcome = run(fake, std::string(1999, 'a') + ". " + std::string(1999, 'b') + ".");
    EXPECT_EQ(outcome.kind, SpeechOutcome::Kind::failed);
    EXPECT_EQ(fake.connections(), 2u);
    EXPECT_EQ(files_in(output.path()), std::vector<std::string>{});
}

TEST_F(TtsJobTest, AMissingOutputFolderIsToldBeforeAnythingIsSent) {
    const FakeVoiceService fake;
    auto missing = request("Hola.");
    missing.output_folder = output / "gone";
    const auto outcome = run(missing, options_for(fake));
    EXPECT_EQ(outcome.kind, SpeechOutcome::Kind::failed);
    EXPECT_EQ(outcome.message, "The output folder does not exist.");
    EXPECT_FALSE(fs::exists(output / "gone"));
    EXPECT_EQ(fake.connections(), 0u);
}

TEST_F(TtsJobTest, CancelOrClosingEndsTheJobAndRemovesItsFile) {
    for (const bool by_destruction : {false, true}) {
        SCOPED_TRACE(by_destruction ? "job destroyed" : "cancel()");
        FakeVoiceService::Options stall;
        stall.plan = "stall";
        const FakeVoiceService fake(stall);
        auto options = options_for(fake);
        std::unique_ptr<TtsJob> job;
        auto outcome = start(job, request("Hola."), options);
        ASSERT_TRUE(fake.wait_for_line("TEXT "));
        EXPECT_EQ(files_in(output.path()).size(), 1u);  // the file being written
        if (by_destruction) {
            job.reset();
        } else {
            job->cancel();
        }
        ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(outcome.get().kind, SpeechOutcome::Kind::cancelled);
        EXPECT_TRUE(fake.wait_for_line("CLOSED "));
        EXPECT_EQ(files_in(output.path()), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace tarvelo::core::voice
