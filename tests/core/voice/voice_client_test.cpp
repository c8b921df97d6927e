/*
 * These tests run the real voice client against a local fake server and check both what the caller
 * gets and what the server saw. Most follow one path: the fixture turns the fake's service
 * description into client options, a client speaks a text, the audio or the error sentence is
 * compared, and then the lines printed by the fake show how many connections came and what they
 * carried. The clients made through the fixture share its clock skew, so a correction learned by
 * one is used by the next within the same test.
 */
#include "core/voice/voice_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>

#include "core/voice/ssml_text.h"
#include "core/voice/voice_errors.h"
#include "support/unique_fd.h"
#include "voice_fixture.h"

namespace tarvelo::core::voice {
namespace {

using namespace std::chrono_literals;

class VoiceClientTest : public ::testing::Test {
  protected:
    // The options keep a pointer to the fixture's skew, not a copy, so whatever one client learns
    // about the server's clock is there for the next client of the test.
    VoiceClientOptions options_for(const VoiceService& service) {
        VoiceClientOptions options;
        options.service = service;
        options.skew = &skew;
        return options;
    }

    // Speaks with a client of its own and returns the audio it received.
    std::string speak(const VoiceService& service, std::string_view text,
                      const VoiceChoice& choice = {"en-US-JennyNeural", "+0%"}) {
        VoiceClient client(options_for(service));
        std::string audio;
        client.speak(text, choice, [&](std::string_view mp3) { audio += mp3; });
        return audio;
    }

    // The sentence speaking `text` fails with.
    std::string failure(const VoiceService& service, std::string_view text = "Hello.",
                        const VoiceChoice& choice = {"en-US-JennyNeural", "+0%"}) {
        // Errors outside the VoiceError family are not caught here; they leave the helper and fail
        // the test that called it.
        try {
            speak(service, text, choice);
        } catch (const VoiceError& error) {
            return error.what();
        }
        // Returned when nothing was thrown, so that a comparison with an expected sentence fails
        // with a readable text.
        return "(no failure)";
    }

    ClockSkew skew;
};

// No CA file is named here, whereas the fake's service() names that of its test CA.
TEST(VoiceService, BuiltInAddressIsTheReadAloudEndpoint) {
    const VoiceService service = built_in_voice_service();
    EXPECT_EQ(service.host, "speech.platform.bing.com");
    EXPECT_EQ(service.port, "443");
    EXPECT_EQ(service.path, SERVICE_PATH);
    EXPECT_EQ(service.client_token, TEST_CLIENT_TOKEN);
    EXPECT_EQ(service.trust.ca_file, std::nullopt);
}

// The text covers escaping and filtering together: the angle brackets and the ampersand become
// entities, the quotes stay as they are, and the trailing control character \x0b is gone from what
// the server receives.
TEST_F(VoiceClientTest, SpeaksAsTheServiceExpects) {
    const FakeVoiceService fake;
    const std::string audio =
        speak(fake.service(), "Hola <mundo> & \"amigos\"\x0b", {"es-EC-AndreaNeural", "-15%"});
    EXPECT_EQ(fake.lines("BAD "), std::vector<std::string>{});
    EXPECT_EQ(audio, read_file(test_mp3()));
    EXPECT_EQ(fake.texts(), std::vector<std::string>{"Hola &lt;mundo&gt; &amp; \"amigos\""});
    EXPECT_EQ(fake.lines("VOICE "),
              std::vector<std::string>{
                  "0 Microsoft Server Speech Text to Speech Voice (es-EC, AndreaNeural)"});
    EXPECT_EQ(fake.lines("RATE "), std::vector<std::string>{"0 -15%"});
}

TEST_F(VoiceClientTest, LongTextGoesOutOneConnectionPerPieceInOrder) {
    const FakeVoiceService fake;
    std::string text;
    // Each line has 42 bytes plus the digits of its number, 31,390 bytes in all. Seven pieces or
    // more therefore means at most 4,484 bytes per piece on average.
    for (int i = 0; i < 700; ++i) {
        text += "Line " + std::to_string(i) + " of a text too long for one request.\n";
    }
    const std::string audio = speak(fake.service(), text);
    EXPECT_EQ(fake.lines("BAD "), std::vector<std::string>{});
    const auto texts = fake.texts();
    ASSERT_GE(texts.size(), 7u);
    // The fake answers every piece with the whole test MP3, so the audio must be that file once
    // per request. This shows that nothing is lost; the order is shown by the joined text below.
    EXPECT_EQ(audio, repeat(read_file(test_mp3()), texts.size()));
    // Cut at line breaks, the pieces give back the text.
    std::string joined;
    for (const auto& piece : texts) {
        // A piece arrives without the line break it was cut at, so the break is put back before
        // comparing.
        joined += piece + "\n";
    }
    EXPECT_EQ(joined, text);
}

// Once the control character \x01 is dropped only white space remains, and the client must then
// return without opening a connection.
TEST_F(VoiceClientTest, BlankTextSendsNothing) {
    const FakeVoiceService fake;
    EXPECT_EQ(speak(fake.service(), " \n\t\x01 "), "");
    EXPECT_EQ(fake.connections(), 0u);
}

TEST_F(VoiceClientTest, ChoicesTheServiceWouldNotTakeAreRefusedBeforeAnythingIsSent) {
    const FakeVoiceService fake;
    const std::string bad_voice = "The chosen voice is not one the voice service knows.";
    const std::string bad_rate = "The speaking rate must be a signed percentage such as +15%.";
    // The cases with quotes would close the attribute they are pasted into: "+5%' volume='+100%"
    // would end the rate and begin a volume. They must fail on their form alone, before a
    // connection is opened.
    const struct {
        VoiceChoice choice;
        const std::string& message;
    } cases[] = {
        {{"My Neural voice", "+0%"}, bad_voice},
        {{"en-US-Jenny'/><audio src='x'/>Neural", "+0%"}, bad_voice},
        {{"", "+0%"}, bad_voice},
        {{"en-US-JennyNeural", "+5"}, bad_rate},
        {{"en-US-JennyNeural", "+5%' volume='+100%"}, bad_rate},
        {{"en-US-JennyNeural", ""}, bad_rate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice.voice + " " + c.choice.rate);
        EXPECT_EQ(failure(fake.service(), "Hello.", c.choice), c.message);
    }
    // One fake serves the whole loop, so a single count at the end covers every case.
    EXPECT_EQ(fake.connections(), 0u);
}

TEST_F(VoiceClientTest, ARefusalWithTheServersDateCorrectsTheClockOnce) {
    FakeVoiceService::Options ahead;
    // The server's clock runs 3600 seconds ahead. The first request is turned away as stale, the
    // client takes the difference from the server's date, and the second request succeeds: two
    // connections, one STALE line.
    ahead.clock_offset = 3600;
    const FakeVoiceService fake(ahead);
    EXPECT_EQ(speak(fake.service(), "Hello."), read_file(test_mp3()));
    EXPECT_EQ(fake.lines("STALE ").size(), 1u);
    EXPECT_EQ(fake.connections(), 2u);
    // An HTTP date has whole seconds and the exchange takes time, hence the tolerance of two
    // seconds.
    EXPECT_NEAR(std::chrono::duration<double>(skew.get()).count(), 3600, 2);

    // Later requests start with the corrected clock.
    EXPECT_EQ(speak(fake.service(), "Hello again."), read_file(test_mp3()));
    EXPECT_EQ(fake.lines("STALE ").size(), 1u);
    EXPECT_EQ(fake.connections(), 3u);
}

// Without a date there is nothing to correct, so the client gives up after one connection. With a
// date it corrects the clock and tries once more, which makes two, and the second refusal is
// final.
TEST_F(VoiceClientTest, RefusalsThatATokenCannotCureFailWithoutALoop) {
    const struct {
        const char* plan;
        const char* message;
        std::size_t connections;
    } cases[] = {
        {"403nodate", "The voice service refused the request (HTTP 403) and gave no usable time.",
         1},
        {"403date",
         "The voice service refused the request (HTTP 403) again after the clock was corrected.",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan);
        FakeVoiceService::Options options;
        options.plan = c.plan;
        const FakeVoiceService fake(options);
        EXPECT_EQ(failure(fake.service()), c.message);
        EXPECT_EQ(fake.connections(), c.connections);
    }
}

TEST_F(VoiceClientTest, OnlyAVerifiedPeerIsSpokenTo) {
    const std::string refused = "The voice service's certificate could not be verified.";
    {
        const FakeVoiceService fake;
        // The fake's certificate is in order here, but the client is told to trust another
        // authority.
        const testkit::TestCa stranger;
        auto service = fake.service();
        service.trust.ca_file = stranger.ca_cert();
        EXPECT_EQ(failure(service), refused);
        EXPECT_EQ(fake.connections(), 0u);
    }
    {
        FakeVoiceService::Options options;
        options.certificate_names = {"wrong.example"};
        const FakeVoiceService fake(options);
        EXPECT_EQ(failure(fake.service()), refused);
        EXPECT_EQ(fake.connections(), 0u);
    }
}

TEST_F(VoiceClientTest, NamesTheHostToTheServer) {
    const FakeVoiceService fake;
    auto service = fake.service();
    service.host = "localhost";
    EXPECT_EQ(speak(service, "Hello."), read_file(test_mp3()));
    EXPECT_EQ(fake.lines("SNI "), std::vector<std::string>{"localhost"});
}

TEST_F(VoiceClientTest, APeerThatNeverAnswersRunsIntoTheConnectLimit) {
    // A socket that listens but never accepts: TCP connects, TLS waits forever.
    const support::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays zero, which lets the kernel pick a free one; getsockname then tells which it
    // was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);

    const FakeVoiceService fake;  // for its CA
    auto service = fake.service();
    service.port = std::to_string(ntohs(address.sin_port));
    auto options = options_for(service);
    options.limits.connect = 200ms;
    VoiceClient client(options);
    const auto start = std::chrono::steady_clock::now();
    try {
        client.speak("Hello.", {"en-US-JennyNeural", "+0%"}, [](std::string_view) {});
        ADD_FAILURE() << "no time-out";
    } catch (const VoiceTimeout& error) {
        EXPECT_STREQ(error.what(), "The voice service did not answer in time.");
    }
    // Far above the 200 ms limit to allow for a slow machine, yet low enough to show that the wait
    // was cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(VoiceClientTest, CancelClosesTheConnectionAtOnce) {
    FakeVoiceService::Options stall;
    stall.plan = "stall";
    const FakeVoiceService fake(stall);
    auto options = options_for(fake.service());
    VoiceClient client(options);
    // The future is declared after the fake and the client, so it is destroyed first. Its
    // destructor waits for the task, which uses both.
    auto spoken = std::async(std::launch::async, [&] {
        client.speak("Hello.", {"en-US-JennyNeural", "+0%"}, [](std::string_view) {});
    });
    // Cancelling only after the text has reached the server makes sure that the client is waiting
    // for audio at that moment, not still connecting.
    ASSERT_TRUE(fake.wait_for_line("TEXT "));
    client.cancel();
    ASSERT_EQ(spoken.wait_for(5s), std::future_status::ready);
    // The exception was thrown on the other thread; get() throws it again here.
    EXPECT_THROW(spoken.get(), VoiceCancelled);
    EXPECT_TRUE(fake.wait_for_line("CLOSED "));
    // A cancelled client stays cancelled.
    EXPECT_THROW(client.speak("Again.", {"en-US-JennyNeural", "+0%"}, [](std::string_view) {}),
                 VoiceCancelled);
}

TEST_F(VoiceClientTest, NeverLogsTheTokenOrTheAddress) {
    std::vector<std::string> logged;
    // Log lines may come from more than one thread, so the sink guards the vector.
    std::mutex mutex;
    support::set_log_level(support::LogLevel::debug);
    support::set_log_sink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        logged.emplace_back(line);
    });
    {
        // This block takes the client through a stale refusal, a corrected retry with 8,400 bytes
        // of text, and a refusal without a date. Both fakes end inside it, while the sink still
        // collects.
        FakeVoiceService::Options ahead;
        ahead.clock_offset = 3600;
        const FakeVoiceService fake(ahead);
        speak(fake.service(), repeat("Some words to speak.\n", 400));
        FakeVoiceService::Options refuse;
        refuse.plan = "403nodate";
        const FakeVoiceService refusing(refuse);
        failure(refusing.service());
    }
    // The sink refers to local variables and must be replaced before they go out of scope.
    support::set_log_sink({});
    support::set_log_level(support::LogLevel::info);
    // Without any line the loop below would pass without having checked anything.
    ASSERT_FALSE(logged.empty());
    for (const auto& line : logged) {
        SCOPED_TRACE(line);
        for (const char* secret :
             {TEST_CLIENT_TOKEN, "TrustedClientToken", "Sec-MS-GEC=", SERVICE_PATH, "127.0.0.1"}) {
            EXPECT_EQ(line.find(secret), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace tarvelo::core::voice
