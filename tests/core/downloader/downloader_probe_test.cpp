/*
 * Checks how a video's details are read from yt-dlp's JSON and how the probe behaves that fetches
 * them. The parser is tested on plain strings. The probe tests run a real child process, a fake
 * yt-dlp that is steered by small files written with given() before the run. A name such as
 * stdout.2 applies to the second run alone, and without a number to any run. Afterwards the tests
 * read what the fake recorded, such as its arguments and process numbers.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/downloader/downloader_fixture.h"
#include "core/downloader/probe.h"
#include "testkit/processes.h"
#include "testkit/wait.h"

namespace tarvelo::core::testing {
namespace {

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Leaves the other fields at their defaults, which is what the parser must give for values that
// are null or of the wrong kind.
VideoInfo titled(std::string title) {
    VideoInfo info;
    info.title = std::move(title);
    return info;
}

TEST(ParseVideoInfo, ReadsTheFirstLineAndDefaultsWhatIsMissingOrOfAnotherKind) {
    struct Case {
        const char* name;
        std::string output;
        std::optional<VideoInfo> info;
    };
    // A bad field falls back to its default and keeps the rest, while output that is not a JSON
    // object gives nothing at all. The defaults include the title "Unknown". In the long
    // description, 500 letters of two bytes each must shrink to 200 letters, or 400 bytes; a cut
    // at 200 bytes would leave just 100.
    const Case cases[] = {
        {"full",
         R"({"title": "Clip", "duration": 12.5, "thumbnail": "https://i/t.jpg", "uploader": "Me",)"
         R"( "view_count": 42, "description": "Words", "extra": 1})"
         "\nnot json\n",
         VideoInfo{"Clip", 12.5, "https://i/t.jpg", "Me", 42, "Words"}},
        {"empty object", "  {}  ", VideoInfo{}},
        {"null and odd values",
         R"({"title": "T", "duration": null, "uploader": 7, "description": null})", titled("T")},
        {"description that is a number", R"({"title": "T", "description": 3.5})", titled("T")},
        {"null title", R"({"title": null})", VideoInfo{}},
        {"long description, counted in characters",
         R"({"description": ")" + repeat("é", 500) + "\"}",
         VideoInfo{"Unknown", 0, "", "", 0, repeat("é", 200)}},
        {"array", "[1, 2]", std::nullopt},
        {"not json", "Usage: yt-dlp [OPTIONS] URL", std::nullopt},
        {"json on the second line only", "\nhello\n{}", std::nullopt},
        {"nothing", " \n\t ", std::nullopt},
        {"not utf-8", "{\"title\": \"caf\xe9\"}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_video_info(c.output), c.info);
    }
}

class ProbeTest : public DownloaderFixture {
  protected:
    void SetUp() override { install_fake(); }

    // Passes no format, since a probe has to work before the user has chosen one.
    std::shared_ptr<DownloadTask> task_for(const std::string& url,
                                           DownloadTaskOptions options = {}) {
        return DownloadTask::create(recorder.request(url, std::nullopt, out), settings,
                                    std::move(options));
    }

    Recorder recorder;
};

TEST_F(ProbeTest, AsksForJsonWithTheLinkBehindTheMarkerAndKeepsTheAnswer) {
    given("stdout", R"({"title": "A clip", "thumbnail": "https://i/x.jpg"})"
                    "\n");
    given("stderr", "WARNING: something on the other stream\n");
    // The link looks like options on purpose. It must arrive behind "--" as a single argument,
    // spaces included.
    auto task = task_for("-x --exec rm");
    EXPECT_FALSE(task->info());
    const auto info = task->get_info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, "A clip");
    EXPECT_EQ(task->info(), info);
    EXPECT_EQ(argv_of(1),
              (std::vector<std::string>{(tools_dir() / "yt-dlp").string(), "--dump-json",
                                        "--no-download", "--no-warnings", "--no-playlist",
                                        "--socket-timeout", "30", "--extractor-retries", "5",
                                        "--retry-sleep", "linear=1::2", "--", "-x --exec rm"}));
    EXPECT_EQ(testkit::read_file(fake / "pythonutf8.1"), "1");
    // A probe started by hand reports through its return value, so none of the recorder's
    // callbacks may fire.
    EXPECT_EQ(recorder.calls(), 0u);
}

TEST_F(ProbeTest, AFailedProbeGivesNothingAndKeepsTheEarlierAnswer) {
    given("stdout.1", R"({"title": "First"})");
    // The second run prints good JSON but exits with 1, so the exit code must overrule the output.
    // The third exits normally with nothing to parse. Neither may replace the stored "First".
    given("stdout.2", R"({"title": "Second"})");
    given("exit.2", "1");
    given("stdout.3", "");
    auto task = task_for("https://vimeo.com/1");
    ASSERT_TRUE(task->get_info());
    EXPECT_FALSE(task->get_info());
    EXPECT_FALSE(task->get_info());
    EXPECT_EQ(task->info()->title, "First");
}

TEST_F(ProbeTest, AHangingYtdlpIsKilledAtTheLimitWithItsGroup) {
    given("hang", "");
    given("ignore_term", "");
    DownloadTaskOptions options;
    // The fake ignores SIGTERM, so the limit alone is not enough and a kill has to follow. One
    // second for the limit leaves five for ending the group within the bound checked below.
    options.limits.probe = std::chrono::milliseconds(1000);
    auto task = task_for("https://vimeo.com/1", options);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(task->get_info());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
    EXPECT_TRUE(testkit::children_of(::getpid()).empty());  // ended and reaped
    // Proves that a grandchild was really started; without it the next check would have no process
    // to look for. That process is not a direct child of the test and may vanish a little later,
    // hence the wait.
    ASSERT_TRUE(fs::exists(fake / "grandchild.1"));
    EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_gone(pid_in("grandchild.1")); }));
}

TEST_F(ProbeTest, ACancelledTaskDoesNotProbe) {
    given("stdout", R"({"title": "T"})");
    auto task = task_for("https://vimeo.com/1");
    task->cancel();
    EXPECT_FALSE(task->get_info());
    EXPECT_EQ(runs(), 0);
    EXPECT_FALSE(task->info());
}

TEST_F(ProbeTest, ACancelEndsARunningProbeWithItsGroup) {
    given("hang", "");
    auto task = task_for("https://vimeo.com/1");
    // get_info() blocks the test's own thread, so the cancel has to come from another. Waiting for
    // the grandchild's file makes sure the cancel hits a running probe and not one that has yet to
    // start, which is the case tested above.
    std::thread canceller([&] {
        ASSERT_TRUE(testkit::wait_until([&] { return fs::exists(fake / "grandchild.1"); }));
        task->cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(task->get_info());
    canceller.join();
    // Far inside the 45 s the probe would otherwise be given.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(testkit::children_of(::getpid()).empty());
    EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_gone(pid_in("grandchild.1")); }));
}

TEST_F(ProbeTest, NoYtdlpGivesNothing) {
    std::filesystem::remove(tools_dir() / "yt-dlp");
    // PATH is searched when the tools folder has no yt-dlp, so it must point to an empty folder,
    // or a copy installed on the machine would be run.
    testkit::TempDir empty;
    testkit::ScopedEnv path("PATH", empty.path().string());
    EXPECT_FALSE(task_for("https://vimeo.com/1")->get_info());
}

}  // namespace
}  // namespace tarvelo::core::testing
