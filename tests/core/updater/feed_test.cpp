/*
 * Checks how the program learns of a new version: it fetches version.json and its signature,
 * verifies the signature, reads the values and compares the version with its own. The fixture
 * serves feeds from a local server and signs them with a key that the options accept, so a test
 * changes one thing and looks at the resulting UpdateInfo or at the exact error text. Fetching
 * goes through wget, curl and libcurl in that order. The last tests cover the variant that runs on
 * a worker thread and reports through callbacks.
 */
#include "core/updater/feed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <variant>

#include "testkit/files.h"
#include "testkit/temp_dir.h"
#include "updater_fixture.h"

namespace tarvelo::core {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A checksum of the accepted form: 64 hexadecimal digits in lower case.
const std::string SUM(64, 'a');
const std::string MISSING_VALUES = "version.json no tiene \"version\" o \"url\"";
const std::string BAD_SIGNATURE = "La firma de version.json no es válida.";

// The smallest feed that is accepted, without notes. The values are pasted in without escaping, so
// they must not contain quotes or backslashes.
std::string feed_json(const std::string& version, const std::string& url = "https://h/u.zip") {
    return R"({"version": ")" + version + R"(", "url": ")" + url + R"(", "sha256": ")" + SUM +
           R"("})";
}

class FeedTest : public test::WithUpdateServer<::testing::Test> {
  protected:
    // The failure's text; fails the test when the check succeeds.
    std::string failure(const UpdaterOptions& with) {
        try {
            const auto info = check_for_update_blocking(with);
            ADD_FAILURE() << "the check succeeded with version " << info.version;
        } catch (const UpdateError& error) {
            // Only UpdateError is expected; an exception of another type leaves this helper and
            // fails the test.
            return error.what();
        }
        // Reached only after the failure above has been recorded.
        return {};
    }

    // Where the messages say the feed should be.
    std::string feed_address = server.url("/pro/version.json");
};

TEST_F(FeedTest, ManifestUrlEndsWithTheSecondsAsCacheBreaker) {
    EXPECT_EQ(manifest_url(options, 1700000000), feed_address + "?_=1700000000");
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::string url = manifest_url(options);
    ASSERT_THAT(url, StartsWith(feed_address + "?_="));
    // The 3 skips "?_=", which leaves the seconds. The tolerance covers the time between the two
    // readings of the clock.
    EXPECT_NEAR(std::stoll(url.substr(feed_address.size() + 3)), now, 5);
}

TEST_F(FeedTest, ASignedFeedIsReadAndComparedWithTheProgramsVersion) {
    struct Case {
        const char* name;
        std::string feed;
        UpdateInfo expected;
    };
    // Versions compare part by part as numbers: 1.1.100 is newer than 1.1.12 because 100 is
    // greater than 12, although as text it would sort first. The unquoted 1.10 is a JSON number
    // and loses its zero, so it arrives as 1.1 and counts as older. Version and url lose their
    // surrounding blanks, while the notes keep theirs.
    const Case cases[] = {
        {"newer, notes kept as written, sum in lower case",
         R"({"version": " 1.2.0 ", "url": " HTTPS://h/u.zip ", "notes": "  Fixes\n",
             "sha256": ")" +
             std::string(64, 'A') + R"(", "other": [1]})",
         {true, "1.2.0", "HTTPS://h/u.zip", "  Fixes\n", SUM}},
        {"equal", feed_json("1.1.12"), {false, "1.1.12", "https://h/u.zip", "", SUM}},
        {"older", feed_json("1.1.9"), {false, "1.1.9", "https://h/u.zip", "", SUM}},
        {"newer by value, not by text",
         feed_json("1.1.100"),
         {true, "1.1.100", "https://h/u.zip", "", SUM}},
        {"a version written as a number",
         R"({"version": 1.10, "url": "https://h/u.zip", "sha256": ")" + SUM + R"("})",
         {false, "1.1", "https://h/u.zip", "", SUM}},
        {"blanks around the whole feed",
         "\n  " + feed_json("2") + "  \n",
         {true, "2", "https://h/u.zip", "", SUM}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        server.publish_feed(row.feed, key);
        EXPECT_EQ(check_for_update_blocking(options), row.expected);
    }
}

TEST_F(FeedTest, EveryChannelReadsTheFeedAndTheFirstAnswerEndsTheFetch) {
    server.publish_feed(feed_json("1.3"), key);
    struct Case {
        const char* name;
        bool wget;
        bool curl;
    };
    // Taking away the earlier programs leaves the next channel to do the work, so each row
    // exercises the one it names.
    const Case cases[] = {{"wget", true, true}, {"curl", false, true}, {"libcurl", false, false}};
    // A running total: the server keeps counting over the rows, so each row adds its own requests
    // to this number.
    std::size_t requests = server.server().requests().size();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto with = options;
        with.download.wget_program = row.wget ? with.download.wget_program : test::MISSING_PROGRAM;
        with.download.curl_program = row.curl ? with.download.curl_program : test::MISSING_PROGRAM;
        EXPECT_EQ(check_for_update_blocking(with).version, "1.3");
        // One request for the feed and one for its signature: later channels wait.
        requests += 2;
        EXPECT_EQ(server.server().requests().size(), requests);
    }
}

TEST_F(FeedTest, AFeedThatIsNoSignedObjectWithItsValuesFails) {
    struct Case {
        const char* name;
        std::string feed;
        std::string expected;
    };
    // Ends the messages about an answer that is empty or no JSON, but not the one about missing
    // values.
    const std::string where = "\nVerifica que exista el archivo:\n" + feed_address;
    // Values that are present but unusable give the same message as absent ones: a blank version,
    // an http address or a checksum of 63 digits.
    const Case cases[] = {
        {"empty object", "{}", MISSING_VALUES},
        {"blank version", feed_json("   "), MISSING_VALUES},
        {"no url", R"({"version": "2", "sha256": ")" + SUM + R"("})", MISSING_VALUES},
        {"an http archive", feed_json("2", "http://h/u.zip"), MISSING_VALUES},
        {"no sha256", R"({"version": "2", "url": "https://h/u.zip"})", MISSING_VALUES},
        {"a short sha256",
         R"({"version": "2", "url": "https://h/u.zip", "sha256": ")" + SUM.substr(1) + R"("})",
         MISSING_VALUES},
        {"an html page with status 200", "<html><body>Not found</body></html>",
         "El servidor no devolvió JSON válido (posible error 404)." + where},
        {"empty", "", "El servidor devolvió una respuesta vacía." + where},
        {"only blanks", " \n\t ", "El servidor devolvió una respuesta vacía." + where},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // These feeds are signed properly, so the failure comes from their content and not from
        // the signature.
        server.publish_feed(row.feed, key);
        EXPECT_EQ(failure(options), row.expected);
    }
}

TEST_F(FeedTest, BrokenJsonFailsWithTheReadersDescription) {
    // Cut off after the opening brace and some values. Unlike the HTML page above, it gets the
    // JSON reader's own description.
    server.publish_feed(R"({"version": "2", "url": )", key);
    EXPECT_THAT(failure(options), HasSubstr("parse error"));
}

TEST_F(FeedTest, OnlyAFeedSignedByTheProgramsKeyIsRead) {
    const std::string feed = feed_json("9.0");
    const test::SigningKey other;
    struct Case {
        const char* name;
        std::string published;                 // the feed as served
        std::optional<std::string> signature;  // none: no .sig file
        std::string expected_start;
    };
    // The changed feed is served as 9.1 with the signature made for 9.0. The rows signed by
    // another key or over other text show that a well-formed signature is not enough.
    const Case cases[] = {
        {"no signature file", feed, std::nullopt,
         BAD_SIGNATURE + "\nNo se pudo conectar (3 intentos):\nwget: "},
        {"not base64", feed, "not a signature", BAD_SIGNATURE},
        {"an empty signature", feed, "", BAD_SIGNATURE},
        {"one byte changed after signing", feed_json("9.1"), key.sign(feed), BAD_SIGNATURE},
        {"signed by another key", feed, other.sign(feed), BAD_SIGNATURE},
        {"a signature over the untrimmed text", feed, key.sign(feed + "\n"), BAD_SIGNATURE},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        server.publish("pro/version.json", row.published);
        // Removes the signature of the previous row, so that the row without one really has none.
        server.remove("pro/version.json.sig");
        if (row.signature) {
            server.publish("pro/version.json.sig", *row.signature);
        }
        const std::string text = failure(options);
        // A bad signature gives one fixed text. A missing one adds what each channel said about
        // the failed fetch, which can vary, so only the beginning is compared.
        if (row.signature) {
            EXPECT_EQ(text, row.expected_start);
        } else {
            EXPECT_THAT(text, StartsWith(row.expected_start));
        }
    }
}

TEST_F(FeedTest, WithoutAValidKeyOfItsOwnTheProgramRefusesEveryFeed) {
    server.publish_feed(feed_json("9.0"), key);
    // The feed itself is signed correctly, so the refusal can only come from the key in the
    // options.
    for (const std::string& bad_key :
         {std::string(), std::string("c2hvcnQ="), std::string("???")}) {
        SCOPED_TRACE(bad_key);
        auto with = options;
        with.public_key = bad_key;
        EXPECT_THAT(failure(with), HasSubstr("clave pública"));
    }
}

// A program that fails at once, saying so on stderr.
std::string stub_program(const testkit::TempDir& dir, const std::string& name) {
    const auto path = dir / name;
    testkit::write_file(path, "#!/bin/sh\necho \"" + name + " stub failed\" >&2\nexit 4\n");
    // The script has to be executable, because it is started as a program in place of wget or
    // curl.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
}

TEST_F(FeedTest, WhenEveryChannelFailsEachGivesItsLine) {
    testkit::TempDir stubs("stubs");
    auto with = options;
    with.download.wget_program = stub_program(stubs, "wget");
    with.download.curl_program = stub_program(stubs, "curl");
    with.update_server = "https://127.0.0.1:1";  // nothing listens there
    const std::string text = failure(with);
    // The added line end closes the last line for the split. One heading and three channels make
    // four lines, and the size is asserted before they are indexed.
    const auto lines = testkit::split_ended(text + "\n", '\n');
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], "No se pudo conectar (3 intentos):");
    EXPECT_EQ(lines[1], "wget: wget stub failed");
    EXPECT_EQ(lines[2], "curl: curl stub failed");
    // The rest of this line is the library's own wording, so only its label and the address are
    // checked.
    EXPECT_THAT(lines[3], StartsWith("libcurl: "));
    EXPECT_THAT(lines[3], HasSubstr("127.0.0.1"));
}

TEST_F(FeedTest, ACutOffAnswerFailsOnEveryChannel) {
    // The blanks make the answer long without changing the feed's meaning. If the cut falls among
    // them, what arrived is still complete JSON, so the short transfer itself has to be refused.
    server.publish_feed(feed_json("9.0") + std::string(4000, ' '), key);
    auto with = options;
    with.update_server = server.url("/truncate");
    EXPECT_THAT(failure(with), StartsWith("No se pudo conectar (3 intentos):\nwget: "));
}

TEST_F(FeedTest, OnlyHttpsServersAreAsked) {
    auto with = options;
    with.update_server = "http://127.0.0.1:" + std::to_string(server.server().port());
    // Compared again after the failure: an unchanged count shows that the address was refused
    // before a request was sent.
    const auto requests = server.server().requests().size();
    EXPECT_THAT(failure(with), HasSubstr("https"));
    EXPECT_EQ(server.server().requests().size(), requests);
}

TEST_F(FeedTest, TheWorkerCallsOneCallbackOnItsOwnThread) {
    server.publish_feed(feed_json("3.0"), key);
    const auto caller = std::this_thread::get_id();
    // Carries the thread's id out of the callback. The callbacks hold references to this test's
    // locals, so the test waits for the result before it goes on.
    std::promise<std::thread::id> found;
    check_for_update(
        [&](const UpdateInfo& info) {
            EXPECT_EQ(info.version, "3.0");
            found.set_value(std::this_thread::get_id());
        },
        [&](const std::string& text) { ADD_FAILURE() << text; }, options);
    auto done = found.get_future();
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_NE(done.get(), caller);

    server.publish_feed("{}", key);
    std::promise<std::string> failed;
    // Both outcomes are wired up, so a call of the wrong callback is reported as a failure of its
    // own.
    check_for_update([&](const UpdateInfo&) { ADD_FAILURE() << "on_done after a failure"; },
                     [&](const std::string& text) { failed.set_value(text); }, options);
    auto error = failed.get_future();
    ASSERT_EQ(error.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(error.get(), MISSING_VALUES);
}

TEST_F(FeedTest, WithoutOnErrorAFailedCheckCallsNothing) {
    server.publish_feed("{}", key);
    bool called = false;
    auto finished = check_for_update([&](const UpdateInfo&) { called = true; }, {}, options);
    // The future becomes ready when the check has ended, so the flag can be read afterwards
    // without a race.
    ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tarvelo::core
