#include "support/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "testkit/files.h"
#include "testkit/http_server.h"
#include "testkit/temp_dir.h"
#include "testkit/test_ca.h"

namespace tarvelo::support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class HttpClientTest : public ::testing::Test {
  protected:
    HttpClientTest() { testkit::write_file(served / "file.bin", body); }

    HttpRequest request(const std::string& path) const {
        return {.url = server.url(path),
                .user_agent = "TarveloPro/1.2",
                .trust = {ca.ca_cert()},
                .idle_timeout = 1s};
    }

    // The whole body, or the failure's text.
    std::string get(const HttpRequest& request) {
        std::string received;
        try {
            http_get(request, [&](std::string_view block, std::uint64_t) { received += block; });
        } catch (const HttpError& error) {
            return std::string("error: ") + error.what();
        }
        return received;
    }

    testkit::TempDir served{"served"};
    testkit::TestCa ca;
    testkit::HttpServer server{served.path(), ca.server_tls()};
    std::string body = std::string(100000, 'b') + "end";
};

TEST_F(HttpClientTest, StreamsTheBodyWithTheAnnouncedSize) {
    std::string received;
    std::uint64_t announced = 0;
    http_get(request("/file.bin"), [&](std::string_view block, std::uint64_t expected) {
        received += block;
        announced = expected;
    });
    EXPECT_EQ(received, body);
    EXPECT_EQ(announced, body.size());
}

TEST_F(HttpClientTest, ASinkThatThrowsStopsTheTransferWithItsOwnException) {
    struct Stop : std::exception {};
    int blocks = 0;
    EXPECT_THROW(http_get(request("/file.bin"),
                          [&](std::string_view, std::uint64_t) {
                              ++blocks;
                              throw Stop();
                          }),
                 Stop);
    EXPECT_EQ(blocks, 1);
}

TEST_F(HttpClientTest, FailuresCarryLibcurlsAccount) {
    struct Case {
        const char* path;
        const char* text;
    };
    for (const auto& row : {Case{"/status/500/x", "returned error: 500"},
                            Case{"/truncate/file.bin", "transfer closed"},
                            Case{"/stall/file.bin", "No data arrived for 1 second"},
                            Case{"/redirect/302?to=http://127.0.0.1:1/x", "Protocol \"http\""}}) {
        SCOPED_TRACE(row.path);
        EXPECT_THAT(get(request(row.path)), HasSubstr(row.text));
    }
}

TEST_F(HttpClientTest, PlainHttpOnlyWhenAskedForAndNeverAfterHttps) {
    testkit::HttpServer plain(served.path());
    auto to_plain = request("/file.bin");
    to_plain.url = plain.url("/file.bin");
    EXPECT_EQ(get(to_plain), "error: Only https addresses are allowed");
    to_plain.schemes = Schemes::http_and_https;
    EXPECT_EQ(get(to_plain), body);

    auto downgrade = request("/redirect/302?to=" + plain.url("/file.bin"));
    downgrade.schemes = Schemes::http_and_https;
    EXPECT_THAT(get(downgrade), HasSubstr("error: "));
    EXPECT_EQ(plain.count_requests("/file.bin"), 1u);
}

TEST_F(HttpClientTest, HeadReturnsTheFirstAnswerWithoutFollowingItsRedirect) {
    std::filesystem::create_directories(served / "org" / "repo");
    testkit::write_file(served / "org" / "repo" / "model.bin", body);
    const auto answer = http_head(request("/hub/-/org/repo/resolve/main/model.bin"));
    EXPECT_EQ(answer.status, 302);
    EXPECT_EQ(answer.header("X-Linked-Size"), std::to_string(body.size()));
    EXPECT_EQ(answer.header("x-repo-commit"), std::string(40, 'c'));
    EXPECT_EQ(answer.header("Location"), "/cdn/-/org/repo/model.bin");
    EXPECT_EQ(answer.header("X-Missing"), std::nullopt);
    EXPECT_EQ(server.count_requests("/cdn/-/org/repo/model.bin"), 0u);
    EXPECT_THAT(get(request("/hub/-/org/repo/resolve/main/none.bin")), HasSubstr("404"));
    EXPECT_EQ(http_head(request("/status/404/x")).status, 404);
    auto nowhere = request("/x");
    nowhere.url = "https://127.0.0.1:1/x";
    EXPECT_THROW(http_head(nowhere), HttpError);
}

TEST_F(HttpClientTest, RangeAsksForTheRestAndTheAnswerTellsWhetherItWasHonoured) {
    std::filesystem::create_directories(served / "org" / "repo");
    testkit::write_file(served / "org" / "repo" / "model.bin", body);
    struct Case {
        const char* modes;
        long status;
        std::size_t from;
    };
    for (const auto& row : {Case{"-", 206, 1000}, Case{"norange", 200, 0}}) {
        SCOPED_TRACE(row.modes);
        auto ranged =
            request(std::string("/hub/") + row.modes + "/org/repo/resolve/main/model.bin");
        ranged.range_from = 1000;
        HttpResponse seen;
        int told = 0;
        ranged.on_response = [&](const HttpResponse& response) {
            seen = response;
            ++told;
        };
        EXPECT_EQ(get(ranged), body.substr(row.from));
        EXPECT_EQ(told, 1);
        EXPECT_EQ(seen.status, row.status);
        EXPECT_EQ(seen.header("content-length"), std::to_string(body.size() - row.from));
    }
}

TEST(UrlHelpers, SchemesAndRelativeReferences) {
    EXPECT_EQ(url_scheme("HTTPS://Example.org/a"), "https");
    EXPECT_EQ(url_scheme("file:///etc/passwd"), "file");
    EXPECT_EQ(url_scheme("-o/tmp/x"), std::nullopt);
    EXPECT_EQ(url_scheme(""), std::nullopt);
    struct Case {
        const char* reference;
        const char* resolved;
    };
    for (const auto& row :
         {Case{"/b/c?x=1", "https://h:8/b/c?x=1"}, Case{"c", "https://h:8/a/c"},
          Case{"//other/d", "https://other/d"}, Case{"http://plain/e", "http://plain/e"}}) {
        EXPECT_EQ(resolve_url("https://h:8/a/b", row.reference), row.resolved) << row.reference;
    }
}

}  // namespace
}  // namespace tarvelo::support
