/*
 * Drives the thumbnail cache against a local HTTP server and checks what reaches the callback, the
 * cache directory and the network. A request without an address, or for a picture already shrunk,
 * is answered before the call returns. A fetch or the first decoding of a cached file runs on a
 * worker and answers later through the interpreter's poster, so the tests must pump Tk until the
 * callback has run. An empty picture means no thumbnail. XDG_DATA_HOME points into a temporary
 * directory throughout, which keeps the user's own cache out of it.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "gui/frame/thumbnail_cache.h"
#include "support/child.h"
#include "testkit/files.h"
#include "testkit/http_server.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "tk/interp.h"
#include "tk/pump.h"

namespace tarvelo::gui {
namespace {

using Answer = cv::Mat;
// Bounds the waits for workers. A test that passes ends them much sooner.
constexpr std::chrono::milliseconds DEADLINE{10000};

class ThumbnailTest : public ::testing::Test {
  protected:
    ThumbnailTest() {
        interp.call({"wm", "withdraw", "."});
        // 30 rows by 40 columns, so 40 wide and 30 high, coloured in the order blue, green, red.
        cv::Mat image(30, 40, CV_8UC3, cv::Scalar(10, 200, 30));
        std::vector<unsigned char> png;
        cv::imencode(".png", image, png);
        picture.assign(png.begin(), png.end());
        testkit::write_file(site / "t.png", picture);
        // The server delivers this normally, so it can fail only at the decoding.
        testkit::write_file(site / "notes.txt", "this is no picture");
    }

    std::filesystem::path cache_dir() const { return data / "TarveloPro" / "thumb_cache"; }
    std::vector<std::string> cache_files() const {
        std::vector<std::string> names;
        // The directory may not exist before something is cached, and iterating over a missing one
        // would throw.
        if (std::filesystem::exists(cache_dir())) {
            for (const auto& item : std::filesystem::directory_iterator(cache_dir())) {
                names.push_back(item.path().filename().string());
            }
        }
        return names;
    }
    static core::HistoryEntry with_thumbnail(std::string url) {
        core::HistoryEntry entry;
        entry.thumbnail = std::move(url);
        return entry;
    }
    // Asks for `url` and pumps until the answer arrives.
    Answer fetch(ThumbnailCache& cache, const std::string& url) {
        // Optional, so that no answer yet and an answer without a picture stay apart.
        std::optional<Answer> answer;
        cache._lib_get_thumbnail(with_thumbnail(url), [&](const Answer& a) { answer = a; });
        EXPECT_TRUE(tk::pump_until(
            interp, [&] { return answer.has_value(); }, DEADLINE));
        // After a timeout this returns an empty picture too, but the expectation above has failed
        // by then.
        return answer.value_or(Answer());
    }
    // The colour of the picture's first pixel, as RGBA.
    static cv::Vec4b first_pixel(const Answer& answer) { return answer.at<cv::Vec4b>(0, 0); }

    // The order of the members matters: env takes its value from data, and server serves site, so
    // both directories must exist first and go last.
    testkit::TempDir data{"tarvelo-thumbs"};
    testkit::TempDir site{"tarvelo-site"};
    testkit::ScopedEnv env{"XDG_DATA_HOME", data.path().string()};
    std::string picture;
    tk::Interp interp;
    testkit::HttpServer server{site.path()};
};

TEST_F(ThumbnailTest, NoAddressAnswersAtOnceAndTouchesNothing) {
    ThumbnailCache cache(interp.poster());
    int calls = 0;
    // Starts with one pixel, so that an empty picture afterwards must have come from the callback.
    Answer answer(1, 1, CV_8UC4);
    cache._lib_get_thumbnail(core::HistoryEntry{}, [&](const Answer& a) {
        ++calls;
        answer = a;
    });
    // Nothing was pumped, so the answer was given inside the call.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(answer.empty());
    EXPECT_FALSE(std::filesystem::exists(cache_dir()));
}

TEST_F(ThumbnailTest, CacheNamesAreTheMd5OfTheAddress) {
    // Files from earlier runs are found by this name alone, so a change of it would orphan what is
    // already cached.
    EXPECT_EQ(ThumbnailCache::cache_file_name(""), "d41d8cd98f00b204e9800998ecf8427e.img");
    EXPECT_EQ(ThumbnailCache::cache_file_name("abc"), "900150983cd24fb0d6963f7d28e17f72.img");
}

TEST_F(ThumbnailTest, OverlappingRequestsForOneAddressFetchItOnce) {
    ThumbnailCache cache(interp.poster());
    const std::string url = server.url("/t.png");
    std::vector<Answer> answers;
    // All three are asked before Tk is pumped, so the second and third find the first still open
    // and wait for its result.
    for (int i = 0; i < 3; ++i) {
        cache._lib_get_thumbnail(with_thumbnail(url),
                                 [&](const Answer& a) { answers.push_back(a); });
    }
    EXPECT_TRUE(answers.empty());  // a fetch answers later, from a post
    ASSERT_TRUE(tk::pump_until(
        interp, [&] { return answers.size() == 3; }, DEADLINE));
    const auto expected = cache_dir() / ThumbnailCache::cache_file_name(url);
    for (const Answer& answer : answers) {
        ASSERT_EQ(answer.size(), cv::Size(40, 30));
        // The same colour as the source, now in the order red, green, blue, with full opacity
        // added.
        EXPECT_EQ(first_pixel(answer), cv::Vec4b(30, 200, 10, 255));
    }
    // The file keeps the bytes as they were sent. Just the picture in memory is shrunk.
    EXPECT_EQ(testkit::read_file(expected), picture);
    EXPECT_EQ(server.count_requests("/t.png"), 1u);
    // A single file under its final name, with no partial download left beside it.
    EXPECT_EQ(cache_files(), std::vector<std::string>{expected.filename().string()});

    // Shrunk before: answered before the call returns, without the network.
    Answer hit;
    cache._lib_get_thumbnail(with_thumbnail(url), [&](const Answer& a) { hit = a; });
    EXPECT_EQ(hit.size(), cv::Size(40, 30));
    EXPECT_EQ(server.count_requests("/t.png"), 1u);
}

// A file cached by an earlier run is shrunk on a worker, once: the Tk thread never
// decodes it, and the next request is answered at once. It is never fetched.
TEST_F(ThumbnailTest, CachedFilesAreShrunkOffTheTkThreadOnce) {
    const std::string url = server.url("/never-asked.png");
    std::filesystem::create_directories(cache_dir());
    cv::Mat wide(720, 1280, CV_8UC3, cv::Scalar(255, 0, 0));
    // OpenCV chooses the format by the extension and has none for .img, so the picture is written
    // as a JPEG and then renamed.
    ASSERT_TRUE(cv::imwrite((cache_dir() / "wide.jpg").string(), wide));
    std::filesystem::rename(cache_dir() / "wide.jpg",
                            cache_dir() / ThumbnailCache::cache_file_name(url));
    ThumbnailCache cache(interp.poster());
    std::optional<Answer> first;
    cache._lib_get_thumbnail(with_thumbnail(url), [&](const Answer& a) { first = a; });
    EXPECT_FALSE(first.has_value());
    ASSERT_TRUE(tk::pump_until(
        interp, [&] { return first.has_value(); }, DEADLINE));
    // 1280 x 720 divided by 16 gives 80 x 45. The 40 x 30 picture of the other tests is small
    // enough to keep its size.
    EXPECT_EQ(first->size(), cv::Size(80, 45));
    Answer again;
    cache._lib_get_thumbnail(with_thumbnail(url), [&](const Answer& a) { again = a; });
    // Copies of a cv::Mat share their pixels, so equal addresses show that both answers are one
    // picture.
    EXPECT_EQ(again.data, first->data);  // the same shrunk picture, not decoded again
    EXPECT_EQ(server.requests(), std::vector<std::string>{});
}

TEST_F(ThumbnailTest, FailedAndNonImageFetchesLeaveNothingAndAreTriedAgain) {
    ThumbnailCache cache(interp.poster());
    // An error status, a body that is no picture, and a picture that breaks off early.
    for (const std::string path : {"/status/404/gone.png", "/notes.txt", "/truncate/t.png"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(fetch(cache, server.url(path)).empty());
        EXPECT_EQ(cache_files(), std::vector<std::string>{});
        EXPECT_TRUE(fetch(cache, server.url(path)).empty());
        // A failure is not remembered, so the second request goes to the server again. One request
        // may itself try more than once, hence at least two.
        EXPECT_GE(server.count_requests(path), 2u);
    }
}

// The most memory this process has held so far, from the kernel's count.
std::size_t peak_resident_bytes() {
    const std::string status = testkit::read_file("/proc/self/status");
    const auto at = status.find("VmHWM:");
    // The number follows the six characters of the label and is in kB. stoull skips the blanks
    // before it and stops at the unit. Without the line the result is 0.
    return at == std::string::npos ? 0 : std::stoull(status.substr(at + 6)) * 1024;
}

// Thumbnails are outside input. A PNG that declares 20000 x 20000 pixels in a few hundred
// kilobytes once took gigabytes to decode; a 50 MB body (stopped soon after its first
// 5 MB, with or without an announced length), a non-image and a redirect to a local file
// give no thumbnail either, and the program carries on.
TEST_F(ThumbnailTest, HostilePicturesGiveNoThumbnailAndLittleMemory) {
    // A real PNG: 1-bit grey, 20000 x 20000, all black, deflated to a small file.
    support::ChildOptions maker;
    // At one bit a pixel, 20000 pixels take 2500 bytes, and the filter byte in front makes 2501 a
    // row. All rows are alike, so the 50 MB of raw data compress to very little.
    maker.argv = {"python3", "-c",
                  "import struct, sys, zlib\n"
                  "def chunk(kind, data):\n"
                  "    body = kind + data\n"
                  "    return struct.pack('>I', len(data)) + body + struct.pack('>I', "
                  "zlib.crc32(body))\n"
                  "row = b'\\0' * 2501\n"
                  "raw = zlib.compress(row * 20000, 9)\n"
                  "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', "
                  "struct.pack('>IIBBBBB', 20000, 20000, 1, 0, 0, 0, 0)) + chunk(b'IDAT', raw) "
                  "+ chunk(b'IEND', b''))\n"};
    const support::CommandResult made = support::run(maker);
    ASSERT_TRUE(made.exit.succeeded()) << made.err;
    testkit::write_file(site / "huge.png", made.out);
    // Begins with a good picture and is filled up with zeros, so that its size, and not a broken
    // start, is what rules it out.
    testkit::write_file(site / "big.png", picture + std::string(50 * 1024 * 1024, '\0'));
    // A picture that would decode, so following the redirect to it would show as a thumbnail.
    testkit::write_file(data / "local.png", picture);

    ThumbnailCache cache(interp.poster());
    for (const std::string& path : {std::string("/huge.png"), std::string("/cdn/-/big.png"),
                                    std::string("/cdn/nolength/big.png"), std::string("/notes.txt"),
                                    "/redirect/302?to=file://" + (data / "local.png").string()}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(fetch(cache, server.url(path)).empty());
        EXPECT_EQ(cache_files(), std::vector<std::string>{});
    }
    for (const std::string path : {"/cdn/-/big.png", "/cdn/nolength/big.png"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(server.count_requests(path), 1u);  // no second channel
        // Waits until the server has finished with the path, as its count is still growing before
        // that.
        const auto sent = server.bytes_sent_once_done(path, DEADLINE);
        ASSERT_TRUE(sent.has_value());
        // Far above the 5 MB at which the fetch stops, since data already on its way in the socket
        // buffers is counted as sent, yet only half of the body.
        EXPECT_LT(*sent, 25u * 1024 * 1024);
    }
    // Even at one byte a pixel, the decoded 20000 x 20000 picture would take 400 MB and break this
    // bound. The peak covers the whole process, including the 50 MB body built above.
    EXPECT_LT(peak_resident_bytes(), 200u * 1024 * 1024);
    // Still alive and still serving good pictures.
    EXPECT_FALSE(fetch(cache, server.url("/t.png")).empty());
}

TEST_F(ThumbnailTest, AtMostAFewFetchesRunAtOnce) {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most = 0;
    int released = 0;
    int started = 0;
    // Replaces the download and runs on the workers. Each call takes a number in order of starting
    // and blocks until the test has released that many and one more.
    auto fetch_fn = [&](const std::string&, const std::filesystem::path& target) {
        std::unique_lock lock(mutex);
        const int turn = started++;
        ++running;
        most = std::max(most, running);
        changed.notify_all();
        changed.wait(lock, [&] { return released > turn; });
        --running;
        // Leaves a real picture, as an answer counts below only when it is not empty.
        testkit::write_file(target, picture);
    };
    // Declared after the mutex, the condition and the counters that its workers use, and so
    // destroyed before them.
    ThumbnailCache cache(interp.poster(), fetch_fn);
    int answered = 0;
    for (int i = 0; i < 8; ++i) {
        // Eight different addresses, because requests for the same one would share a fetch.
        cache._lib_get_thumbnail(with_thumbnail("http://site/" + std::to_string(i) + ".png"),
                                 [&](const Answer& a) { answered += a.empty() ? 0 : 1; });
    }
    const int limit = static_cast<int>(ThumbnailCache::MAX_FETCHES);
    std::unique_lock lock(mutex);
    // Waiting gives up the mutex, which lets the workers start. The test holds it again
    // afterwards, so the counters stand still between waits.
    ASSERT_TRUE(changed.wait_for(lock, DEADLINE, [&] { return started == limit; }));
    // One fetch ends at a time; each end lets exactly one waiting fetch start.
    for (int turn = 0; turn < 8; ++turn) {
        ++released;
        changed.notify_all();
        // Were the limit 3, ending fetch 0 would let the fourth start, so started must exceed 0 +
        // 3. Once turn + limit reaches 8 nothing is left waiting, and a wait for another start
        // would time out.
        if (turn + limit < 8) {
            ASSERT_TRUE(changed.wait_for(lock, DEADLINE, [&] { return started > turn + limit; }));
        }
    }
    // The last workers need the mutex to finish, and pumping while holding it would hold up their
    // answers.
    lock.unlock();
    ASSERT_TRUE(tk::pump_until(
        interp, [&] { return answered == 8; }, DEADLINE));
    // Equal, not just below: the limit was reached and at no time passed.
    EXPECT_EQ(most, limit);
}

}  // namespace
}  // namespace tarvelo::gui
