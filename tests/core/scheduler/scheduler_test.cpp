// The scheduler with a fake download starter, a fake clock and a post queue the test drains
// as the Tk thread would.
#include "core/scheduler/scheduler.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvelo::core {
namespace {

// Downloads that end when the test says so.
struct FakeStarter {
    // Kept in start order together with their callbacks, so a test ends a download by its index. A
    // refused start leaves no entry and takes up no index.
    std::vector<DownloadRequest> requests;
    std::vector<std::string> cancelled;
    std::string refuse;  // a link whose start throws

    DownloadStarter starter() {
        return [this](DownloadRequest request) -> std::function<void()> {
            if (request.url == refuse)
                throw std::runtime_error("no yt-dlp");
            // Copied before the request is moved away, because the cancel function still needs the
            // link afterwards.
            const std::string url = request.url;
            requests.push_back(std::move(request));
            return [this, url] { cancelled.push_back(url); };
        };
    }
    // Calls the scheduler's callback directly on the test's thread. The record changes only once
    // pump has run what the callback posted. An index that was never started makes at() throw.
    void complete(std::size_t i) { requests.at(i).on_complete(DownloadResult{}); }
    void fail(std::size_t i) { requests.at(i).on_error("boom"); }
};

class SchedulerTest : public ::testing::Test {
  protected:
    TkPoster poster() {
        return [this](std::function<void()> fn) {
            std::lock_guard lock(mutex);
            posted.push_back(std::move(fn));
            return true;
        };
    }
    // Runs what was posted, as the Tk thread's next turns would.
    void pump() {
        // Goes on until the queue is empty, so posts made by other posts run in the same call.
        // Each one is taken under the lock but run outside it, or a post that posts again would
        // deadlock.
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex);
                if (posted.empty())
                    return;
                fn = std::move(posted.front());
                posted.pop_front();
            }
            fn();
        }
    }

    // The default date and time equal the fixture's clock, so a form with just a link is due at
    // the first check.
    ScheduleForm form(std::string url, std::string repeat = "once", std::string date = "2025-03-05",
                      std::string time = "08:30") {
        return {std::move(url), std::move(date), std::move(time), std::move(repeat), "mp4", "/out"};
    }

    // One line per record in list order, such as "pending 2025-03-06", so a single comparison
    // covers the order, the states and the dates.
    std::vector<std::string> statuses() const {
        std::vector<std::string> names;
        for (const auto& item : scheduler.items())
            names.push_back(std::string(status_name(item->status)) + " " + item->date);
        return names;
    }

    std::mutex mutex;
    std::deque<std::function<void()>> posted;
    FakeStarter downloads;
    LocalMinute clock{2025, 3, 5, 8, 30};
    // Declared last so that it is built after the queue, the starter and the clock its callbacks
    // use, and destroyed before them. Its destructor cancels running downloads, which writes to
    // downloads.cancelled. The clock is read through the lambda, so a test moves time by assigning
    // to it.
    Scheduler scheduler{poster(), downloads.starter(),
                        SchedulerTiming{.now = [this] { return clock; }}};
};

TEST_F(SchedulerTest, AddStoresAPaddedRecordOrRefusesWithTheStatusText) {
    int changes = 0;
    scheduler.on_change = [&] { ++changes; };
    // The rows with a bad time carry the date 2025-3-5, which the last row shows to be accepted,
    // so their refusal comes from the time alone. Missing zeros are filled in, while 24:00 and a
    // day-first date are refused.
    const struct {
        ScheduleForm form;
        AddOutcome outcome;
    } rows[] = {
        {form("   "), {false, "ai_sched_no_url"}},
        {form("https://x/1", "once", "05/03/2025"), {false, "ai_sched_bad_date"}},
        {form("https://x/1", "once", ""), {false, "ai_sched_bad_date"}},
        {form("https://x/1", "once", "2025-3-5", "24:00"), {false, "ai_sched_bad_time"}},
        {form("https://x/1", "once", "2025-3-5", ""), {false, "ai_sched_bad_time"}},
        {form("  https://x/2 ", "daily", "2025-3-5", "8:30"), {true, "ai_sched_added"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.form.url + "|" + row.form.date + "|" + row.form.time);
        const AddOutcome outcome = scheduler.add(row.form);
        EXPECT_EQ(outcome.added, row.outcome.added);
        EXPECT_EQ(outcome.text_key, row.outcome.text_key);
    }
    ASSERT_EQ(scheduler.items().size(), 1u);
    // The stored record has the link trimmed, 2025-3-5 padded to 2025-03-05 and 8:30 to 08:30.
    EXPECT_EQ(*scheduler.items()[0], (ScheduledDownload{.url = "https://x/2",
                                                        .date = "2025-03-05",
                                                        .time = "08:30",
                                                        .repeat = "daily",
                                                        .format = "mp4",
                                                        .output = "/out"}));
    // Six adds give one change call: a refused form must neither store a record nor redraw the
    // list.
    EXPECT_EQ(changes, 1);
}

TEST_F(SchedulerTest, ACheckStartsEveryDueRecordInListOrder) {
    scheduler.add(form("https://x/a"));
    scheduler.add(form("https://x/later", "once", "2025-03-05", "08:31"));
    // Due although 23:00 is later in the day than the clock's 08:30, because the date is weighed
    // before the time.
    scheduler.add(form("https://x/b", "once", "2025-03-04", "23:00"));
    scheduler.add(form("https://x/c"));
    // What the list shows at each redraw of the check.
    std::vector<std::vector<std::string>> redraws;
    // Set after the adds, so just the redraws made by the check are collected.
    scheduler.on_change = [&] { redraws.push_back(statuses()); };

    scheduler.check();

    ASSERT_EQ(downloads.requests.size(), 3u);
    EXPECT_EQ(downloads.requests[0].url, "https://x/a");
    EXPECT_EQ(downloads.requests[1].url, "https://x/b");
    EXPECT_EQ(downloads.requests[2].url, "https://x/c");
    EXPECT_EQ(redraws.size(), 3u);
    // At the first redraw the first record is running while the overdue third one is still
    // pending, which shows that records are marked and redrawn one at a time and not as a batch.
    EXPECT_EQ(redraws[0][0], "running 2025-03-05");
    EXPECT_EQ(redraws[0][2], "pending 2025-03-04");
    EXPECT_EQ(statuses(), (std::vector<std::string>{"running 2025-03-05", "pending 2025-03-05",
                                                    "running 2025-03-04", "running 2025-03-05"}));

    // A second check starts nothing again; the later record waits for its minute.
    scheduler.check();
    EXPECT_EQ(downloads.requests.size(), 3u);
    // The clock now equals the record's 08:31, and an equal minute already counts as due.
    clock.minute = 31;
    scheduler.check();
    ASSERT_EQ(downloads.requests.size(), 4u);
    EXPECT_EQ(downloads.requests[3].url, "https://x/later");
}

TEST_F(SchedulerTest, EachFormatAsksTheEngineForWhatItDelivers) {
    // The webm and mkv rows expect the same mp4 request at 1080 as the mp4 row. The audio rows
    // differ in their quality field, 192 for mp3 and 0 for wav.
    const struct {
        const char* format;
        FormatSpec spec;
    } rows[] = {
        {"mp4", {"video", "mp4", "1080", std::nullopt}},
        {"webm", {"video", "mp4", "1080", std::nullopt}},
        {"mkv", {"video", "mp4", "1080", std::nullopt}},
        {"mp3", {"audio", "mp3", "192", std::nullopt}},
        {"wav", {"audio", "wav", "0", std::nullopt}},
    };
    for (const auto& row : rows) {
        ScheduleForm f = form(std::string("https://x/") + row.format);
        f.format = row.format;
        scheduler.add(f);
    }
    scheduler.check();
    ASSERT_EQ(downloads.requests.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].format);
        EXPECT_EQ(downloads.requests[i].format_spec, rows[i].spec);
        EXPECT_EQ(downloads.requests[i].output_dir, "/out");
    }
}

TEST_F(SchedulerTest, TheHandBackSetsTheOutcomeAndAppendsTheNextRun) {
    scheduler.add(form("https://x/once"));
    scheduler.add(form("https://x/daily", "daily"));
    scheduler.add(form("https://x/weekly", "weekly"));
    scheduler.add(form("https://x/fails", "daily"));
    // Set before the check, so the start of this record throws. It ends as failed without a
    // request, which is why five records give four requests and index 3 is still the failing link.
    downloads.refuse = "https://x/refused";
    scheduler.add(form(downloads.refuse, "daily"));
    scheduler.check();
    ASSERT_EQ(downloads.requests.size(), 4u);

    downloads.complete(0);
    downloads.complete(1);
    downloads.complete(2);
    downloads.fail(3);
    // Nothing changes before the Tk thread takes the posts.
    EXPECT_EQ(statuses()[0], "running 2025-03-05");
    pump();

    // A completed repeat appends its next run at the end: 2025-03-05 gives 2025-03-06 for daily
    // and 2025-03-12 for weekly. The once record and the two failed daily ones append nothing.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"completed 2025-03-05", "completed 2025-03-05",
                                                    "completed 2025-03-05", "failed 2025-03-05",
                                                    "failed 2025-03-05", "pending 2025-03-06",
                                                    "pending 2025-03-12"}));
    EXPECT_EQ(scheduler.items()[5]->url, "https://x/daily");
    EXPECT_EQ(scheduler.items()[5]->time, "08:30");
    EXPECT_EQ(scheduler.items()[6]->repeat, "weekly");
}

TEST_F(SchedulerTest, ASeriesThatFellBehindRunsOnceAndMovesPastNow) {
    scheduler.add(form("https://x/daily", "daily", "2025-03-02", "08:30"));
    // The runs of 3, 4 and 5 March at 08:30 have all passed by 09:00 on the 5th, so the next one
    // must be 6 March. Adding a single day to 2 March would leave the series overdue and start it
    // again at the next check.
    clock = {2025, 3, 5, 9, 0};
    scheduler.check();
    downloads.complete(0);
    pump();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"completed 2025-03-02", "pending 2025-03-06"}));
    scheduler.check();
    EXPECT_EQ(downloads.requests.size(), 1u);
}

TEST_F(SchedulerTest, AHandBackAfterRemoveReachesItsOwnRecord) {
    scheduler.add(form("https://x/a", "daily"));
    scheduler.add(form("https://x/b"));
    scheduler.add(form("https://x/c"));
    scheduler.check();
    // Held here so that its status can still be read after remove has taken it off the list.
    const auto first = scheduler.items()[0];
    scheduler.remove(0);
    scheduler.remove(7);  // out of range: nothing
    // Request 2 is the link ending in c, which now sits at list index 1. A hand-back that went by
    // its old index would miss it, so the outcome has to follow the record itself.
    downloads.complete(2);
    downloads.complete(0);
    pump();
    EXPECT_EQ(first->status, ScheduleStatus::completed);
    // Removing a running daily record does not end its series: the completed download still
    // appends the run for the next day.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"running 2025-03-05", "completed 2025-03-05",
                                                    "pending 2025-03-06"}));
    EXPECT_EQ(scheduler.items()[1]->url, "https://x/c");
    EXPECT_EQ(scheduler.items()[2]->url, "https://x/a");
}

TEST_F(SchedulerTest, AHandBackAfterClearLeavesTheCopyAlone) {
    scheduler.add(form("https://x/a", "daily"));
    scheduler.add(form("https://x/b"));
    scheduler.check();
    // Both downloads are still running here. The daily one later appends its next run to the
    // emptied list, while the once record leaves nothing behind.
    scheduler.clear();
    EXPECT_TRUE(scheduler.items().empty());
    downloads.complete(0);
    downloads.complete(1);
    pump();
    ASSERT_EQ(scheduler.items().size(), 1u);
    EXPECT_EQ(scheduler.items()[0]->url, "https://x/a");
    EXPECT_EQ(statuses(), std::vector<std::string>{"pending 2025-03-06"});
}

TEST_F(SchedulerTest, RunningDownloadsAreCancelledAtExitAndLateHandBacksDoNothing) {
    {
        // Lives in its own block so that its destructor runs before the checks, while the queue
        // and the starter belong to the fixture and outlive it.
        Scheduler local(poster(), downloads.starter(), {.now = [this] { return clock; }});
        local.add(form("https://x/a"));
        local.add(form("https://x/b"));
        local.check();
        downloads.complete(0);
        pump();
        downloads.complete(1);  // its hand-back is queued when the scheduler goes
    }
    // The first download had its hand-back pumped and is no longer running. The second has ended
    // too, but its hand-back was never taken, so the scheduler still counts it as running and
    // cancels it.
    EXPECT_EQ(downloads.cancelled, std::vector<std::string>{"https://x/b"});
    pump();  // must not touch the gone scheduler
}

}  // namespace
}  // namespace tarvelo::core
