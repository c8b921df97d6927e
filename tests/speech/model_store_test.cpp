/*
 * Downloads a small fake model from a local TLS server and checks what the store leaves on disk,
 * how much it fetched and which errors it reports. The fixture writes the served files afresh for
 * each test, and a mode in the hub URL, such as cut=50000 or norange, makes the server misbehave.
 * Every call to store() builds a new ModelStore over the same folder, so whatever carries over
 * between calls, a partial file or a manifest, does so on disk. The server lives for the whole
 * suite, so byte counts are taken relative to the start of a test.
 */
#include "speech/model_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "speech/errors.h"
#include "support/sha256.h"
#include "testkit/files.h"
#include "testkit/http_server.h"
#include "testkit/temp_dir.h"
#include "testkit/test_ca.h"
#include "testkit/wait.h"

namespace tarvelo::speech {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The seed is fixed, so equal counts give equal bytes and a shorter result is a prefix of a longer
// one.
std::string random_bytes(std::size_t count) {
    std::mt19937 generator(7);
    std::string bytes(count, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

// One hub for the suite (starting one is the slow part); each test has its own store.
class ModelStoreTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        served = std::make_unique<testkit::TempDir>("hub");
        ca = std::make_unique<testkit::TestCa>();
        // The server takes its TLS setup from the authority and its files from the folder, so both
        // must exist first; teardown goes in reverse.
        server = std::make_unique<testkit::HttpServer>(served->path(), ca->server_tls());
    }
    static void TearDownTestSuite() {
        server.reset();
        ca.reset();
        served.reset();
    }

    // Runs after the member initialisers, so model already has its bytes. Rewriting the files here
    // also undoes what an earlier test replaced or removed on the shared server.
    ModelStoreTest() {
        const fs::path repo = served->path() / "Systran" / "faster-whisper-tiny";
        fs::create_directories(repo);
        testkit::write_file(repo / "config.json", R"({"suppress_ids": [1]})");
        testkit::write_file(repo / "vocabulary.txt", "!\n\"\n#\n");
        testkit::write_file(repo / "model.bin", model);
    }

    ModelStore store(const std::string& modes) const {
        return ModelStore({.root = models.path(),
                           .hub_url = server->url("/hub/" + modes),
                           .trust = {ca->ca_cert()},
                           .known_sums = "",
                           .idle_timeout = std::chrono::seconds(5)});
    }

    // The server path under which model.bin is requested for these modes; the counters are kept by
    // path, so each mode has its own.
    std::string cdn(const std::string& modes) const {
        return "/cdn/" + modes + "/Systran/faster-whisper-tiny/model.bin";
    }

    // The text of the ModelError that ensure() throws, or "" when it succeeds.
    std::string failure(const std::string& modes) const {
        try {
            store(modes).ensure("tiny", {}, {});
        } catch (const ModelError& error) {
            return error.what();
        }
        return "";
    }

    // The bytes the server sent for `path` during this test, once it has told them.
    std::uint64_t sent(const std::string& path) const {
        // Only the paths recorded in sent_before have a starting count; another path counts from
        // zero, and so would include earlier tests' traffic.
        const auto before = sent_before.contains(path) ? sent_before.at(path) : 0;
        // The client may have the whole file before the server has updated its counter, so a read
        // without waiting could come too early.
        testkit::wait_until([&] { return server->bytes_sent(path) > before; });
        return server->bytes_sent(path) - before;
    }

    fs::path tiny() const { return models / "tiny"; }

    std::string model = random_bytes(200000);
    testkit::TempDir models{"models"};
    // Evaluated while the fixture is being constructed, before the test body can download
    // anything.
    std::map<std::string, std::uint64_t> sent_before = [this] {
        std::map<std::string, std::uint64_t> counts;
        for (const char* modes : {"-", "norange"}) {
            counts[cdn(modes)] = server->bytes_sent(cdn(modes));
        }
        return counts;
    }();

    static inline std::unique_ptr<testkit::TempDir> served;
    static inline std::unique_ptr<testkit::TestCa> ca;
    static inline std::unique_ptr<testkit::HttpServer> server;
};

TEST_F(ModelStoreTest, AFreshDownloadLeavesAVerifiedModelWithItsManifest) {
    std::uint64_t last_bytes = 0, last_total = 0;
    const auto folder = store("-").ensure("tiny",
                                          [&](std::uint64_t bytes, std::uint64_t total) {
                                              // Progress may repeat a value but must not go back.
                                              EXPECT_GE(bytes, last_bytes);
                                              last_bytes = bytes;
                                              last_total = total;
                                          },
                                          {});
    EXPECT_EQ(folder, tiny());
    EXPECT_EQ(testkit::read_file(folder / "model.bin"), model);
    EXPECT_EQ(testkit::read_file(folder / "vocabulary.txt"), "!\n\"\n#\n");
    EXPECT_TRUE(fs::exists(folder / "config.json"));
    // The served folder has no such file, and the download succeeds without it.
    EXPECT_FALSE(fs::exists(folder / "preprocessor_config.json"));
    EXPECT_FALSE(fs::exists(folder / "model.bin.part"));
    // The totals equal the size of model.bin alone, so the small files are not part of the
    // reported progress.
    EXPECT_EQ(last_bytes, model.size());
    EXPECT_EQ(last_total, model.size());
    EXPECT_THAT(testkit::read_file(folder / "manifest.json"),
                HasSubstr("d90ca5fe260221311c53c58e660288d3deb8d356"));
    EXPECT_TRUE(store("-").present("tiny"));

    // Present: nothing is asked of the hub again.
    const auto asked = server->requests().size();
    store("-").ensure("tiny", {}, {});
    EXPECT_EQ(server->requests().size(), asked);
}

TEST_F(ModelStoreTest, AModelCountsAsPresentOnlyWithItsManifestAndItsSizes) {
    store("-").ensure("tiny", {}, {});
    // One byte shorter, 199999 instead of 200000: the manifest is intact, so the size alone must
    // give it away.
    testkit::write_file(tiny() / "model.bin", model.substr(1));
    EXPECT_FALSE(store("-").present("tiny"));
    testkit::write_file(tiny() / "model.bin", model);
    EXPECT_TRUE(store("-").present("tiny"));
    // The JSON breaks off before its closing brace; an unreadable manifest must count as absent,
    // not throw.
    testkit::write_file(tiny() / "manifest.json", "{\"files\": 3");
    EXPECT_FALSE(store("-").present("tiny"));
    fs::remove(tiny() / "manifest.json");
    EXPECT_FALSE(store("-").present("tiny"));
}

TEST_F(ModelStoreTest, ACutTransferIsContinuedFromWhereItStopped) {
    EXPECT_THAT(failure("cut=50000"), HasSubstr("Could not download the tiny speech model"));
    EXPECT_FALSE(store("-").present("tiny"));
    // The partial file must survive the failure with exactly the bytes that arrived, since its
    // length decides where the next try resumes.
    EXPECT_EQ(fs::file_size(tiny() / "model.bin.part"), 50000u);

    store("-").ensure("tiny", {}, {});
    EXPECT_EQ(testkit::read_file(tiny() / "model.bin"), model);
    // Only the missing 150000 bytes may be sent; the right contents alone would not show whether
    // the download resumed or started over.
    EXPECT_EQ(sent(cdn("-")), model.size() - 50000);
}

TEST_F(ModelStoreTest, AServerThatIgnoresTheRangeRestartsThePart) {
    EXPECT_NE(failure("cut=50000"), "");
    store("norange").ensure("tiny", {}, {});
    EXPECT_EQ(testkit::read_file(tiny() / "model.bin"), model);
    // The whole 200000 bytes are sent again, and the earlier 50000 must be dropped, or the file
    // would come out too long.
    EXPECT_EQ(sent(cdn("norange")), model.size());
}

TEST_F(ModelStoreTest, APartOfAnotherFileIsNotContinued) {
    EXPECT_NE(failure("cut=50000"), "");
    // The hub now publishes another model.bin.
    model = random_bytes(120000) + "new";
    testkit::write_file(served->path() / "Systran" / "faster-whisper-tiny" / "model.bin", model);
    store("-").ensure("tiny", {}, {});
    EXPECT_EQ(testkit::read_file(tiny() / "model.bin"), model);
    EXPECT_EQ(sent(cdn("-")), model.size());
}

TEST_F(ModelStoreTest, FailuresAreToldAndLeaveNoModel) {
    struct Case {
        const char* modes;
        const char* text;
    };
    // Three kinds of failure: contents that do not match the published checksum, a plain http
    // transfer that is refused, and a model too large for the disk.
    for (const auto& row : {Case{"badsum", "does not match the checksum the hub published"},
                            Case{"tohttp", "Protocol \"http\""},
                            Case{"huge", "Not enough free disk space for the tiny speech model"}}) {
        SCOPED_TRACE(row.modes);
        EXPECT_THAT(failure(row.modes), HasSubstr(row.text));
        EXPECT_FALSE(store("-").present("tiny"));
        EXPECT_FALSE(fs::exists(tiny() / "model.bin"));
    }
    // The file is missing on the hub only from here on; the constructor puts it back for the next
    // test.
    fs::remove(served->path() / "Systran" / "faster-whisper-tiny" / "model.bin");
    EXPECT_THAT(failure("-"), HasSubstr("the hub has no model.bin"));
    // Here huge is the name of the model asked for, not the server mode of the table above.
    EXPECT_THROW(store("-").ensure("huge", {}, {}), ModelError);
}

TEST_F(ModelStoreTest, AKnownSumOfTheBuildMustMatchToo) {
    auto options = StoreOptions{.root = models.path(),
                                .hub_url = server->url("/hub/-"),
                                .trust = {ca->ca_cert()},
                                .known_sums = "tiny/model.bin=" + std::string(64, '0')};
    EXPECT_THROW(ModelStore(options).ensure("tiny", {}, {}), ModelError);
    EXPECT_FALSE(fs::exists(tiny() / "model.bin"));
    // The true sum of the served file, set on the same options: nothing else changes, so the sum
    // alone decides between refusal and success.
    options.known_sums =
        "tiny/model.bin=" +
        support::sha256_file(served->path() / "Systran" / "faster-whisper-tiny" / "model.bin");
    ModelStore(options).ensure("tiny", {}, {});
    EXPECT_TRUE(ModelStore(options).present("tiny"));
}

TEST_F(ModelStoreTest, ACancelledDownloadKeepsItsPartForTheNextTry) {
    std::stop_source stop;
    // The stop is requested from inside the progress callback, so some bytes have already arrived,
    // while the slowed transfer keeps the file from being complete.
    EXPECT_THROW(store("slow=400000")
                     .ensure(
                         "tiny", [&](std::uint64_t, std::uint64_t) { stop.request_stop(); },
                         stop.get_token()),
                 Cancelled);
    EXPECT_FALSE(store("-").present("tiny"));
    // Where the stop takes effect varies from run to run, so the kept size is read from disk and
    // used for the expected remainder below.
    const auto kept = fs::file_size(tiny() / "model.bin.part");
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, model.size());

    store("-").ensure("tiny", {}, {});
    EXPECT_EQ(testkit::read_file(tiny() / "model.bin"), model);
    EXPECT_EQ(sent(cdn("-")), model.size() - kept);
}

TEST_F(ModelStoreTest, TwoLoadsOfOneSizeAtOnceFetchItOnce) {
    // Atomic because both threads raise it; reaching 2 shows that the load which did not fetch the
    // file returned normally as well.
    std::atomic<int> done = 0;
    const auto load = [&] {
        store("slow=1000000").ensure("tiny", {}, {});
        ++done;
    };
    std::thread first(load), second(load);
    first.join();
    second.join();
    EXPECT_EQ(done, 2);
    // The counter covers the whole suite, but no other test uses this mode, so the single request
    // belongs to these two loads.
    EXPECT_EQ(server->count_requests(cdn("slow=1000000")), 1u);
}

}  // namespace
}  // namespace tarvelo::speech
