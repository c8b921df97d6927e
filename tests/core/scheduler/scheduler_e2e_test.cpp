// One scheduled download through the real engine: the Debian yt-dlp fetching a clip made
// here from a local HTTP server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/downloader/downloader_fixture.h"
#include "core/scheduler/scheduler.h"
#include "support/child.h"
#include "testkit/http_server.h"

namespace tarvelo::core::testing {
namespace {

class ScheduledDownloadEndToEnd : public DownloaderFixture {
  protected:
    // Takes posts as the Tk thread would, waiting for the next one up to a deadline.
    bool run_next_post() {
        std::unique_lock lock(mutex);
        // The predicate is also tested before the first wait, so a post that came in earlier is
        // not missed. After 60 seconds with an empty queue the result is false.
        if (!posted_cv.wait_for(lock, std::chrono::seconds(60), [&] { return !posted.empty(); }))
            return false;
        auto fn = std::move(posted.front());
        posted.pop_front();
        // The post runs without the mutex, because a post that itself posts would lock the same
        // non-recursive mutex again and hang.
        lock.unlock();
        fn();
        return true;
    }

    std::mutex mutex;
    std::condition_variable posted_cv;
    std::deque<std::function<void()>> posted;
};

TEST_F(ScheduledDownloadEndToEnd, ADueDailyRecordDownloadsCompletesAndRepeats) {
    testkit::TempDir media;
    support::ChildOptions make_clip;
    make_clip.argv = {"ffmpeg",
                      "-v",
                      "error",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc=duration=1:size=160x120:rate=10",
                      "-c:v",
                      "libx264",
                      (media / "clip.mp4").string()};
    make_clip.time_limit = std::chrono::seconds(60);
    ASSERT_TRUE(support::run(make_clip).exit.succeeded());
    testkit::HttpServer server(media.path());

    // The clock is read once and stays at this minute, so the record is due at the check and the
    // minute cannot turn between add and check.
    const LocalMinute now = local_now();
    DownloadTaskOptions options;
    options.refresh_ytdlp = [] { return false; };  // no network here
    Scheduler scheduler(
        [this](std::function<void()> fn) {
            std::lock_guard lock(mutex);
            posted.push_back(std::move(fn));
            posted_cv.notify_all();
            return true;
        },
        engine_download_starter(settings, options), {.now = [&] { return now; }});
    // The first ten characters are the date and index 10 is the separator, so the time starts at
    // 11.
    const std::string today = minute_text(now).substr(0, 10);
    const AddOutcome added = scheduler.add({.url = server.url("/clip.mp4"),
                                            .date = today,
                                            .time = minute_text(now).substr(11),
                                            .repeat = "daily",
                                            .format = "mp4",
                                            .output = out.string()});
    ASSERT_TRUE(added.added);

    scheduler.check();
    // This holds even if the download has already ended, since its outcome waits in the queue
    // until run_next_post takes it.
    ASSERT_EQ(scheduler.items()[0]->status, ScheduleStatus::running);
    ASSERT_TRUE(run_next_post());

    ASSERT_EQ(scheduler.items().size(), 2u);
    EXPECT_EQ(scheduler.items()[0]->status, ScheduleStatus::completed);
    EXPECT_EQ(scheduler.items()[1]->status, ScheduleStatus::pending);
    // Year-first, zero-padded dates sort as text in calendar order, so a plain string comparison
    // shows that the repeat lies after today.
    EXPECT_GT(scheduler.items()[1]->date, today);
    ASSERT_TRUE(fs::is_regular_file(out / "clip.mp4"));
    // An MP4 file opens with a four-byte box size followed by the box type, here ftyp.
    EXPECT_EQ(testkit::read_file(out / "clip.mp4").substr(4, 4), "ftyp");
}

}  // namespace
}  // namespace tarvelo::core::testing
