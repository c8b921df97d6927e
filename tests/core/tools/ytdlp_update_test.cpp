/*
 * Checks how the managed yt-dlp copy is refreshed: its own self-update is tried first, and the
 * release is downloaded when that is missing or doubtful. refresh_ytdlp does the work and returns
 * the result directly, while update_ytdlp and auto_update_ytdlp report through callbacks that a
 * Recorder collects. Shell scripts play the managed copy and a local server plays the release
 * channel, so a test picks an outcome by choosing a script and by leaving or cutting the network.
 * A success by either way leaves an update record beside the tool, and a failure leaves none.
 */
#include "core/tools/ytdlp_update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/tools/deps_fixture.h"
#include "testkit/files.h"
#include "testkit/processes.h"
#include "testkit/scoped_env.h"
#include "testkit/wait.h"

namespace tarvelo::core {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Differs from the fakes, so the content of the managed copy tells whether it was downloaded.
const std::string RELEASE = "#!/bin/sh\necho 2099.01.01\n";

std::filesystem::path fake(const std::string& name) {
    return std::filesystem::path(TARVELO_TEST_SOURCE_DIR) / "fakes" / name;
}

class YtdlpUpdateTest : public test::ToolsFolderTest {
  protected:
    // Downloads succeed unless a test cuts the network. The short limit lets the hanging fake be
    // given up after half a second.
    YtdlpUpdateTest() {
        release.publish_ytdlp(RELEASE);
        config.self_update_limit = 500ms;
    }

    // The managed copy is the given fake.
    void manage(const std::string& name) {
        // The tools folder may not exist yet, and the overwrite lets one test put several fakes in
        // the same place in turn.
        std::filesystem::create_directories(tools);
        std::filesystem::copy_file(fake(name), tools / "yt-dlp",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Makes every channel fail at once.
    void cut_the_network() {
        config.sources.ytdlp_url = release.server().url("/status/503/yt-dlp_linux");
        config.sources.ytdlp_sums_url = release.server().url("/status/503/SHA2-256SUMS");
    }

    std::vector<std::string> texts;
    // Appends without a lock: it is passed only to refresh_ytdlp, and the tests read the texts
    // after that call has returned.
    ProgressFn record = [this](const jobs::Progress& p) { texts.push_back(transfer_text(p)); };
};

TEST_F(YtdlpUpdateTest, ASelfUpdateThatClearlySucceededNeedsNoDownload) {
    manage("ytdlp_update_ok.sh");
    EXPECT_TRUE(refresh_ytdlp(config, record));
    EXPECT_THAT(texts, IsEmpty());
    // No request at all, so not even the checksums are asked for when the self-update is believed.
    EXPECT_THAT(release.server().requests(), IsEmpty());
    EXPECT_EQ(testkit::read_file(tools / "yt-dlp"), testkit::read_file(fake("ytdlp_update_ok.sh")));
    EXPECT_TRUE(std::filesystem::exists(tools / ".ytdlp_update.json"));
}

TEST_F(YtdlpUpdateTest, AnyDoubtAboutTheSelfUpdateFetchesTheReleaseInstead) {
    // The fake started by the refresh learns from this variable where to write its process id. The
    // hanging fake is the last in the list, and the file is read after the loop.
    const auto pid_file = home / "fake.pid";
    const testkit::ScopedEnv pid_env("TARVELO_FAKE_PID", pid_file.string());
    for (const char* name :
         {"ytdlp_update_error.sh", "ytdlp_update_fails.sh", "ytdlp_update_hang.sh"}) {
        SCOPED_TRACE(name);
        manage(name);
        // The record of the previous round has to go, or the check of the folder's names below
        // could pass without a new one being written.
        std::filesystem::remove(tools / ".ytdlp_update.json");
        texts.clear();
        EXPECT_TRUE(refresh_ytdlp(config, record));
        EXPECT_EQ(testkit::read_file(tools / "yt-dlp"), RELEASE);
        EXPECT_EQ(test::mode_of(tools / "yt-dlp"), 0755u);
        // Stops here when nothing was reported, because front() on an empty vector is undefined.
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), "Downloading yt-dlp... 0%");
        // The exact list also shows that no partly downloaded file stays behind.
        EXPECT_THAT(test::names_in(tools), ElementsAre(".ytdlp_update.json", "yt-dlp"));
    }
    // The hanging self-update was ended, not left behind.
    const pid_t hung = std::stoi(testkit::read_file(pid_file));
    EXPECT_TRUE(testkit::process_gone(hung));
}

TEST_F(YtdlpUpdateTest, WithoutAManagedCopyTheReleaseIsFetched) {
    EXPECT_TRUE(refresh_ytdlp(config, record));
    EXPECT_EQ(testkit::read_file(tools / "yt-dlp"), RELEASE);
    EXPECT_THAT(test::names_in(tools), ElementsAre(".ytdlp_update.json", "yt-dlp"));
}

TEST_F(YtdlpUpdateTest, WhenBothWaysFailNothingChanges) {
    manage("ytdlp_update_error.sh");
    cut_the_network();
    EXPECT_FALSE(refresh_ytdlp(config, record));
    EXPECT_EQ(testkit::read_file(tools / "yt-dlp"),
              testkit::read_file(fake("ytdlp_update_error.sh")));
    // The missing record matters as much as the unchanged tool: a failed refresh must not look
    // like a recent update.
    EXPECT_THAT(test::names_in(tools), ElementsAre("yt-dlp"));
}

TEST_F(YtdlpUpdateTest, TwoRefreshesNeverRunTogether) {
    manage("ytdlp_update_ok.sh");
    const auto log = home / "runs.log";
    const testkit::ScopedEnv log_env("TARVELO_FAKE_LOG", log.string());
    test::Recorder first;
    test::Recorder second;
    update_ytdlp(first.callbacks(), config);
    // Started without waiting for the first. Had the two overlapped, the log could read start,
    // start, end, end; the expected text allows only one complete run after the other.
    update_ytdlp(second.callbacks(), config);
    EXPECT_EQ(first.wait_done(), true);
    EXPECT_EQ(second.wait_done(), true);
    EXPECT_EQ(testkit::read_file(log), "start\nend\nstart\nend\n");
}

TEST_F(YtdlpUpdateTest, TheMenuRefreshReportsWithKeysAndTheErrorBeforeTheEnd) {
    manage("ytdlp_update_ok.sh");
    test::Recorder success;
    update_ytdlp(success.callbacks(), config);
    ASSERT_EQ(success.wait_done(), true);
    EXPECT_THAT(success.events(),
                ElementsAre(Pair("progress", "updating_ytdlp"), Pair("progress", "ytdlp_updated"),
                            Pair("done", "true")));

    cut_the_network();
    // With the network cut and no managed copy left, neither way can succeed.
    std::filesystem::remove(tools / "yt-dlp");
    test::Recorder failure;
    update_ytdlp(failure.callbacks(), config);
    ASSERT_EQ(failure.wait_done(), false);
    const auto events = failure.events();
    // Makes the index size() - 2 valid and keeps the first, the second last and the last event
    // distinct. What is reported between them is left open.
    ASSERT_GE(events.size(), 3u);
    EXPECT_THAT(events.front(), Pair("progress", "updating_ytdlp"));
    EXPECT_THAT(events[events.size() - 2], Pair("error", "Failed to update yt-dlp"));
    EXPECT_THAT(events.back(), Pair("done", "false"));
}

TEST_F(YtdlpUpdateTest, TheStartUpRefreshOnlyReportsItsEnd) {
    manage("ytdlp_update_ok.sh");
    test::Recorder success;
    auto_update_ytdlp(success.callbacks(), config);
    ASSERT_EQ(success.wait_done(), true);
    EXPECT_THAT(success.events(), ElementsAre(Pair("done", "true")));

    cut_the_network();
    // Overwrites the fake that succeeded, so both ways fail for the second recorder.
    manage("ytdlp_update_fails.sh");
    test::Recorder failure;
    auto_update_ytdlp(failure.callbacks(), config);
    ASSERT_EQ(failure.wait_done(), false);
    EXPECT_THAT(failure.of("error"), IsEmpty());
    // Only the menu's key is ruled out; other progress from the download attempt would be
    // accepted.
    EXPECT_THAT(failure.of("progress"), ::testing::Not(Contains("updating_ytdlp")));
}

TEST_F(YtdlpUpdateTest, AStartUpCompletionThatThrowsIsToldOfTheFailure) {
    manage("ytdlp_update_ok.sh");
    test::Recorder recorder;
    auto callbacks = recorder.callbacks();
    // The capture copies the recorder's own callback before the assignment replaces it, so the
    // wrapper can still pass the result on.
    callbacks.on_done = [&, record_done = callbacks.on_done](bool success) {
        // Asked before recording, so it is true for the first call alone. The second call, which
        // brings the failure, returns normally.
        const bool first = recorder.of("done").empty();
        record_done(success);
        if (first) {
            throw std::runtime_error("the screen is gone");
        }
    };
    auto_update_ytdlp(callbacks, config);
    // Waits for two ends, because the first is recorded before the exception is thrown and says
    // nothing about the second.
    EXPECT_TRUE(testkit::wait_until([&] { return recorder.of("done").size() == 2; }));
    EXPECT_THAT(recorder.of("done"), ElementsAre("true", "false"));
}

}  // namespace
}  // namespace tarvelo::core
