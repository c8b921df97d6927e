/*
 * Runs download_file against local test servers and checks the three things a caller sees: the
 * file at the target, the sequence of progress texts and the message of the DownloadError. A
 * download tries curl, then wget, then libcurl, and test::starting_at lets a test begin at a
 * chosen one of them. The fixture supplies the served files, the certificate authority, the server
 * and matching options. Tests that repeat a successful download remove the target between rounds,
 * so that a leftover file cannot pass for the next result.
 */
#include "core/fetch/download_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/tools/deps_fixture.h"
#include "support/child.h"
#include "testkit/files.h"
#include "testkit/http_server.h"
#include "testkit/temp_dir.h"
#include "testkit/test_ca.h"

namespace tarvelo::core {
namespace {

using namespace std::chrono_literals;
using test::Channel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The patterns in percentages and is_megabytes spell this text out again, so a change here must be
// made there too.
const std::string MSG = "Getting...";

// The order of the members matters, since they are initialised as declared: target needs dir,
// server needs served and ca, and options need ca. The constructor body runs after them all, when
// body and big are already filled. Destruction goes the other way, so the server ends before the
// folder it serves is removed.
class DownloadFileTest : public ::testing::Test {
  protected:
    DownloadFileTest() {
        testkit::write_file(served / "file.bin", body);
        testkit::write_file(served / "big.bin", big);
    }

    // Downloads to target and returns the progress texts in the order they arrived. An exception
    // is not caught here, so a failed download also fails the calling test.
    std::vector<std::string> fetch(const std::string& url, const DownloadOptions& options) {
        std::vector<std::string> texts;
        download_file(
            url, target, [&](const jobs::Progress& p) { texts.push_back(transfer_text(p)); }, MSG,
            options);
        return texts;
    }

    // The message of a download that must fail on every channel.
    std::string failure(const std::string& url, const DownloadOptions& options) {
        try {
            download_file(url, target, {}, MSG, options);
        } catch (const DownloadError& error) {
            // Other exception types are let through and fail the test, which pins DownloadError as
            // the type callers have to catch.
            return error.what();
        }
        // ADD_FAILURE is used because FAIL returns without a value and would not compile in a
        // function returning a string.
        ADD_FAILURE() << "the download of " << url << " succeeded";
        return {};
    }

    testkit::TempDir served{"served"};
    testkit::TempDir dir{"target"};
    std::filesystem::path target = dir / "out.bin";
    testkit::TestCa ca;
    testkit::HttpServer server{served.path(), ca.server_tls()};
    DownloadOptions options = test::test_download_options(ca);
    std::string body = test::pattern_bytes(5000);
    // 409600 bytes, or 0.39 MB when a megabyte is 1024 * 1024 bytes; the "0.2 MB" expected further
    // down is therefore passed about halfway.
    std::string big = test::pattern_bytes(400 * 1024);
};

// Keeps whatever follows the last newline, even if it is empty: "a\nb" gives two lines and ""
// gives one empty line. The result therefore has at least one element, and callers may use back()
// without a check.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

// The numbers of "MSG N%" texts, in order; fails on any text of another shape.
std::vector<int> percentages(const std::vector<std::string>& texts) {
    static const std::regex shape("Getting\\.\\.\\. (\\d+)%");
    std::vector<int> numbers;
    for (const auto& text : texts) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(text, match, shape)) << text;
        // After a failed match there is no number, and std::stoi would throw on the empty string;
        // -1 lets the remaining texts be checked as well.
        numbers.push_back(match.empty() ? -1 : std::stoi(match[1]));
    }
    return numbers;
}

// Asks for exactly one decimal and no percent sign, as in "Getting... 0.2 MB".
bool is_megabytes(const std::string& text) {
    static const std::regex shape("Getting\\.\\.\\. \\d+\\.\\d MB");
    return std::regex_match(text, shape);
}

// curl's texts: " 0%"; sizes in megabytes until the header dump gives the length,
// then rising percentages below 100; " 100%" at the end. Returns the percentages.
std::vector<int> check_curl_texts(const std::vector<std::string>& texts) {
    EXPECT_GE(texts.size(), 2u);
    // EXPECT_GE does not stop the function, and front(), back() and the iterator arithmetic below
    // need two texts.
    if (texts.size() < 2) {
        return {};
    }
    EXPECT_EQ(texts.front(), MSG + " 0%");
    EXPECT_EQ(texts.back(), MSG + " 100%");
    // The first and last texts are left out. From the first one that is not in megabytes onwards,
    // percentages accepts nothing but percentages, so a size after a percentage fails. For example
    // 0%, 0.1 MB, 40%, 100% returns {40}, and a quick transfer with just 0% and 100% returns an
    // empty list.
    auto first_percent = std::find_if_not(texts.begin() + 1, texts.end() - 1, is_megabytes);
    const auto numbers = percentages({first_percent, texts.end() - 1});
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_TRUE(numbers.empty() || numbers.back() <= 99) << ::testing::PrintToString(texts);
    return numbers;
}

// The update window shows a transfer's records as these texts; it reads the percent
// between the last blank and the '%', and "MB" without '%' as an unknown total.
TEST(TransferText, RecordsShowAsTheirStageAndOneFigure) {
    // A known percent wins over the byte counts; bytes show when there is no percent. The megabyte
    // is 1024 * 1024 bytes: 12,900,000 / 1,048,576 is 12.3, where a decimal one would give 12.9.
    // Zero bytes done still show as "0.0 MB", while an unset count leaves the bare stage.
    const std::pair<jobs::Progress, std::string> cases[] = {
        {{.stage = "Downloading yt-dlp...", .percent = 0}, "Downloading yt-dlp... 0%"},
        {{.stage = "Downloading yt-dlp...", .percent = 45, .bytes_done = 450, .bytes_total = 1000},
         "Downloading yt-dlp... 45%"},
        {{.stage = "Downloading ffmpeg...", .bytes_done = 12'900'000},
         "Downloading ffmpeg... 12.3 MB"},
        {{.stage = "Downloading ffmpeg...", .bytes_done = 0}, "Downloading ffmpeg... 0.0 MB"},
        {{.stage = "Downloading ffmpeg..."}, "Downloading ffmpeg..."},
        {{.stage = "ffmpeg installed successfully!"}, "ffmpeg installed successfully!"},
    };
    for (const auto& [record, text] : cases) {
        EXPECT_EQ(transfer_text(record), text);
    }
}

TEST_F(DownloadFileTest, EachChannelDeliversTheFileWithItsOwnProgressTexts) {
    for (const Channel channel : {Channel::curl, Channel::wget, Channel::libcurl}) {
        SCOPED_TRACE(test::name_of(channel));
        const auto texts = fetch(server.url("/file.bin"), test::starting_at(channel, options));
        EXPECT_EQ(testkit::read_file(target), body);
        // The exact listing also proves that no temporary file or header dump stays beside the
        // target.
        EXPECT_THAT(test::names_in(dir.path()), ElementsAre("out.bin"));
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts.front(), MSG + " 0%");
        // The channels differ in what they can report. wget gives the start and then the bare
        // message, without figures. libcurl also sends the bare message second, but follows it
        // with percentages that, unlike curl's middle ones, may include 100.
        switch (channel) {
            case Channel::curl:
                check_curl_texts(texts);
                break;
            case Channel::wget:
                EXPECT_THAT(texts, ElementsAre(MSG + " 0%", MSG));
                break;
            case Channel::libcurl:
                EXPECT_EQ(texts[1], MSG);
                EXPECT_EQ(texts.back(), MSG + " 100%");
                const auto numbers = percentages({texts.begin() + 2, texts.end()});
                EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
                break;
        }
        std::filesystem::remove(target);
    }
}

TEST_F(DownloadFileTest, BracketsAndBracesInTheAddressAreNoCurlPatterns) {
    // Thumbnail addresses come from the sites: a pattern must not make curl fetch many.
    testkit::write_file(served / "t[1-2]{a,b}.bin", body);
    const auto texts =
        fetch(server.url("/t[1-2]{a,b}.bin"), test::starting_at(Channel::curl, options));
    EXPECT_EQ(testkit::read_file(target), body);
    // With curl's URL globbing on, this address would expand to four requests: /t1a.bin, /t1b.bin,
    // /t2a.bin and /t2b.bin. The exact list demands a single request with the characters
    // unchanged.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/t[1-2]{a,b}.bin"});
    check_curl_texts(texts);
}

TEST_F(DownloadFileTest, CurlShowsPercentagesBelowHundredWhileTheFileGrows) {
    const auto texts = fetch(server.url("/slow/big.bin?bps=800000"), options);
    EXPECT_EQ(testkit::read_file(target), big);
    const auto numbers = check_curl_texts(texts);
    // check_curl_texts also accepts an empty list, so this demands at least one real figure from
    // the middle of the transfer. The slowed response gives curl's growing file time to be seen at
    // a partial size.
    EXPECT_TRUE(std::any_of(numbers.begin(), numbers.end(), [](int n) { return n > 0 && n < 99; }))
        << ::testing::PrintToString(texts);
}

TEST_F(DownloadFileTest, CurlShowsMegabytesWhenNoSizeIsAnnounced) {
    const auto texts = fetch(server.url("/slow/big.bin?bps=800000&nolength=1"), options);
    EXPECT_EQ(testkit::read_file(target), big);
    // Guarantees a text between the first and the last; otherwise the loop below would check
    // nothing.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts.front(), MSG + " 0%");
    EXPECT_EQ(texts.back(), MSG + " 100%");
    for (auto text = texts.begin() + 1; text != texts.end() - 1; ++text) {
        EXPECT_TRUE(is_megabytes(*text)) << *text;
    }
    EXPECT_THAT(texts, ::testing::Contains(MSG + " 0.2 MB")) << ::testing::PrintToString(texts);
}

TEST_F(DownloadFileTest, EveryChannelFailingGivesOneLinePerChannelAndLeavesNothing) {
    struct Case {
        const char* name;
        std::string path;
        DownloadLimits limits;
        std::vector<std::string> fragments;  // one per line, after the label
    };
    // The transfer limit of 1 s runs out well before the child's 8 s, so curl ends by itself and
    // its own error (28) reaches the message.
    const DownloadLimits quick = {
        .connect = 2s, .transfer = 1s, .child = 8s, .poll = 10ms, .client_wait = 1s};
    // curl's and wget's own limits outlast the child's, which we enforce.
    const DownloadLimits cut_off = {
        .connect = 2s, .transfer = 30s, .child = 1s, .poll = 10ms, .client_wait = 1s};
    const std::vector<Case> cases = {
        {"error status",
         "/status/404/file.bin",
         options.limits,
         {"(22) The requested URL returned error: 404", "ERROR 404", "returned error: 404"}},
        {"truncated",
         "/truncate/file.bin",
         options.limits,
         {"(18) transfer closed", "network failure", "transfer closed"}},
        {"stalled",
         "/stall/file.bin",
         quick,
         {"(28) Operation timed out", "network failure", "No data arrived for 1 second"}},
        {"stalled past the deadline",
         "/stall/file.bin",
         cut_off,
         {"curl download timed out", "wget download timed out", "No data arrived"}},
    };
    // An earlier file at the target must survive every failed download, so its content is compared
    // after each row.
    testkit::write_file(target, "old");
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto row_options = options;
        row_options.limits = row.limits;
        const auto lines = lines_of(failure(server.url(row.path), row_options));
        // One heading line plus one per channel, in the order they were tried. It is an ASSERT
        // because the checks below index lines up to 3.
        ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0], "No se pudo descargar el archivo (3 intentos):");
        EXPECT_THAT(lines[1], StartsWith("curl: "));
        EXPECT_THAT(lines[2], StartsWith("wget: "));
        EXPECT_THAT(lines[3], StartsWith("libcurl: "));
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_THAT(lines[i + 1], HasSubstr(row.fragments[i]));
        }
        EXPECT_EQ(testkit::read_file(target), "old");
        EXPECT_THAT(test::names_in(dir.path()), ElementsAre("out.bin"));
    }
}

// A size limit holds during the transfer: whichever channel runs, a body past it stops
// coming long before its end, with or without an announced length, and no other channel
// is tried. A body of exactly the limit is taken.
TEST_F(DownloadFileTest, ABodyPastTheSizeLimitStopsItsTransfer) {
    // 5 * 1024 * 1024 is the 5242880 expected in the message. The body is ten times as large, so
    // the bound of half of it, 25 MiB, leaves ample room for data already on its way when the
    // transfer is stopped.
    constexpr std::uint64_t LIMIT = 5 * 1024 * 1024;
    constexpr std::uint64_t HUGE_BODY = 50 * 1024 * 1024;
    testkit::write_file(served / "huge.bin", std::string(HUGE_BODY, 'x'));
    for (const Channel channel : {Channel::curl, Channel::wget, Channel::libcurl}) {
        for (const std::string modes : {"-", "nolength"}) {
            SCOPED_TRACE(std::string(test::name_of(channel)) + " " + modes);
            auto limited = test::starting_at(channel, options);
            limited.max_bytes = LIMIT;
            // The by= part makes the address unique to the channel, so the request and byte counts
            // of one round are not mixed with those of another.
            const std::string path = "/cdn/" + modes + "/huge.bin?by=" + test::name_of(channel);
            const auto lines = lines_of(failure(server.url(path), limited));
            // A channel tried afterwards would add its own line at the end, so finding the
            // starting channel last shows that none followed.
            EXPECT_THAT(lines.back(), StartsWith(std::string(test::name_of(channel)) + ": "));
            EXPECT_THAT(lines.back(), HasSubstr("larger than 5242880 bytes"));
            EXPECT_EQ(server.count_requests(path), 1u);
            // The server may still be sending when the client has given up, so the count is taken
            // once the response is over, waiting up to 10 s.
            const auto sent = server.bytes_sent_once_done(path, 10s);
            ASSERT_TRUE(sent.has_value());
            EXPECT_LT(*sent, HUGE_BODY / 2);
            EXPECT_TRUE(test::names_in(dir.path()).empty());
        }
        auto exact = test::starting_at(channel, options);
        // The limit is inclusive: 5000 bytes pass with max_bytes at 5000.
        exact.max_bytes = body.size();
        fetch(server.url("/cdn/-/file.bin"), exact);
        EXPECT_EQ(testkit::read_file(target), body);
        std::filesystem::remove(target);
    }
}

TEST_F(DownloadFileTest, TargetFolderThatDoesNotExistFailsEveryChannel) {
    // Only the path is changed, and the folder is not created; the empty listing below shows that
    // download_file does not create it either.
    target = dir / "missing" / "out.bin";
    const auto lines = lines_of(failure(server.url("/file.bin"), options));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[3], HasSubstr("No such file or directory"));
    EXPECT_TRUE(test::names_in(dir.path()).empty());
}

TEST_F(DownloadFileTest, EmptyBodyIsRefusedByCurlAndWgetButAcceptedByLibcurl) {
    // The default options start with curl, so this download succeeds only at the third channel,
    // and the two refusals before it do not reach the caller as an exception.
    const auto texts = fetch(server.url("/empty/file.bin"), options);
    // curl never reached " 100%"; wget's start is the last text, for libcurl knows no
    // size to give a percentage of.
    EXPECT_THAT(texts, ::testing::Not(::testing::Contains(MSG + " 100%")));
    EXPECT_EQ(texts.back(), MSG);
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

TEST_F(DownloadFileTest, RedirectsWithinHttpsAreFollowedByEveryChannel) {
    for (const Channel channel : {Channel::curl, Channel::wget, Channel::libcurl}) {
        SCOPED_TRACE(test::name_of(channel));
        // The inner "?" and "=" are escaped as %3F and %3D so that they stay part of the first to=
        // value. The chain is then a 302 to /redirect/301?to=/file.bin, followed by a 301 to
        // /file.bin.
        const auto start = server.url("/redirect/302?to=/redirect/301%3Fto%3D/file.bin");
        fetch(start, test::starting_at(channel, options));
        EXPECT_EQ(testkit::read_file(target), body);
        std::filesystem::remove(target);
    }
}

TEST_F(DownloadFileTest, RedirectsToWeakerSchemesAreRefusedByEveryChannel) {
    // Serves the same folder without TLS, so a channel that followed the redirect would really get
    // the file, and the request would show in plain.requests().
    testkit::HttpServer plain(served.path());
    for (const std::string& to : {plain.url("/file.bin"), std::string("file:///etc/hostname")}) {
        SCOPED_TRACE(to);
        const auto lines = lines_of(failure(server.url("/redirect/302?to=" + to), options));
        EXPECT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(DownloadFileTest, AddressesOfOtherSchemesAreRefusedBeforeAnyChannel) {
    testkit::HttpServer plain(served.path());
    // The last entry is shaped like a command line option, which a child process could take for
    // one instead of an address.
    for (const std::string& url :
         {std::string("file:///etc/hostname"), std::string("ftp://127.0.0.1/x"),
          plain.url("/file.bin"), std::string("-o/tmp/x")}) {
        SCOPED_TRACE(url);
        std::vector<std::string> texts;
        EXPECT_THROW(
            download_file(
                url, target, [&](const jobs::Progress& p) { texts.push_back(transfer_text(p)); },
                MSG, options),
            DownloadError);
        // Not even the " 0%" text has been sent, so the refusal comes before the first channel
        // starts.
        EXPECT_TRUE(texts.empty());
    }
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_TRUE(test::names_in(dir.path()).empty());
}

TEST_F(DownloadFileTest, PlainHttpWorksOnlyWhenAllowed) {
    testkit::HttpServer plain(served.path());
    // Works on a copy. That the same kind of address is refused under the default options is
    // checked in the test before this one.
    auto thumbnails = options;
    thumbnails.allow_http = true;
    for (const Channel channel : {Channel::curl, Channel::wget, Channel::libcurl}) {
        SCOPED_TRACE(test::name_of(channel));
        fetch(plain.url("/file.bin"), test::starting_at(channel, thumbnails));
        EXPECT_EQ(testkit::read_file(target), body);
        std::filesystem::remove(target);
    }
}

TEST_F(DownloadFileTest, ServersOurTrustDoesNotCoverAreRefusedByEveryChannel) {
    struct Case {
        const char* name;
        std::vector<std::string> names;  // of the stranger's certificate
        bool trust_its_authority;
    };
    // Each row breaks one condition only. The first certificate names the right host but comes
    // from an authority outside our trust; the second comes from a trusted authority but is made
    // out to another host.
    for (const auto& row : {Case{"another authority", {"127.0.0.1", "localhost"}, false},
                            Case{"another host name", {"example.invalid"}, true}}) {
        SCOPED_TRACE(row.name);
        const testkit::TestCa other(row.names);
        const testkit::HttpServer stranger(served.path(), other.server_tls());
        auto row_options = options;
        if (row.trust_its_authority) {
            // Without this the second row would already fail on the authority, and the host name
            // check would go untested.
            row_options.trust.ca_file = other.ca_cert();
        }
        const auto lines = lines_of(failure(stranger.url("/file.bin"), row_options));
        EXPECT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
        EXPECT_TRUE(test::names_in(dir.path()).empty());
    }
}

TEST_F(DownloadFileTest, TemporariesOfEndedRunsGoButLiveOnesStay) {
    // A pid that has surely ended: our own child, reaped.
    const pid_t ended = [] {
        support::ChildOptions options;
        options.argv = {"true"};
        auto child = support::Child::spawn(options);
        const pid_t pid = child.pid();
        child.read_lines([](std::string_view, support::Stream) {});
        return pid;
    }();
    // The pid within the name decides whether a temporary file is left over: files of an ended
    // process go, including the ".headers" one beside them.
    const std::string stale = "out.bin.tmp-" + std::to_string(ended) + "-3";
    // The parent process is a pid other than our own that is expected to be running during the
    // test.
    const std::string live = "out.bin.tmp-" + std::to_string(::getppid()) + "-3";
    for (const auto& name : {stale, stale + ".headers", live, std::string("other.tmp-1-1")}) {
        testkit::write_file(dir / name, "x");
    }
    fetch(server.url("/file.bin"), options);
    // "other.tmp-1-1" stays because it does not begin with the name of this target. ElementsAre
    // compares in order, so the names are listed alphabetically.
    EXPECT_THAT(test::names_in(dir.path()), ElementsAre("other.tmp-1-1", "out.bin", live));
}

TEST_F(DownloadFileTest, TwoDownloadsToOneTargetNeverShareTheirTemporaryFiles) {
    std::vector<std::string> texts[2];
    std::exception_ptr errors[2];
    std::thread workers[2];
    for (int i = 0; i < 2; ++i) {
        // i is captured by value because the loop changes it while the threads run. Each thread
        // writes only to its own texts[i] and errors[i], so no lock is needed, and these are read
        // after the join. Exceptions are stored because one leaving a thread function would end
        // the whole program.
        workers[i] = std::thread([&, i] {
            try {
                download_file(
                    server.url("/slow/big.bin?bps=1600000"), target,
                    [&](const jobs::Progress& p) { texts[i].push_back(transfer_text(p)); }, MSG,
                    options);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(errors[i]);
        // Both finished on curl: the message alone would mean wget had to step in.
        EXPECT_THAT(texts[i], ::testing::Not(::testing::Contains(MSG)));
    }
    EXPECT_EQ(testkit::read_file(target), big);
    EXPECT_THAT(test::names_in(dir.path()), ElementsAre("out.bin"));
}

TEST_F(DownloadFileTest, ACallbackFailingAtTheEndOfCurlSendsTheNextChannel) {
    std::vector<std::string> texts;
    download_file(
        server.url("/file.bin"), target,
        [&](const jobs::Progress& p) {
            texts.push_back(transfer_text(p));
            // Only curl reaches this text here. The exception makes curl's attempt count as
            // failed, and wget takes over; its texts end with the bare message, so the callback
            // does not throw again and the download completes normally.
            if (texts.back() == MSG + " 100%") {
                throw std::runtime_error("the window went away");
            }
        },
        MSG, options);
    EXPECT_EQ(texts.back(), MSG);
    EXPECT_EQ(testkit::read_file(target), body);
    EXPECT_THAT(test::names_in(dir.path()), ElementsAre("out.bin"));
}

}  // namespace
}  // namespace tarvelo::core
