/*
 * Tests the scheduler sub-tool inside a real section, with time and downloads in the test's hands.
 * make() swaps the scheduler's probe for a SchedulerScreen that reads the fixture's clock and
 * passes due records to a starter. The default starter keeps the requests, and a test ends a
 * download by calling on_complete or on_error on a kept one. Records enter through the form with
 * add() or directly through scheduler().add(). A check, run by the timer or by _ai_sched_check(),
 * starts what is due, and the outcome is read back from Tk as rows, colours and busy text.
 */
#include "gui/ai_tools/scheduler/scheduler_screen.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include "gui/ai_tools/ai_tools_fixture.h"
#include "testkit/processes.h"

namespace tarvelo::gui::testing {
namespace {

using ::testing::ElementsAre;

// 20 characters of address plus 25 letters make 45, the longest link a row shows whole. LINK_46 is
// one longer, so its row shows the first 45 characters, which equal LINK_45, followed by "...".
const std::string LINK_45 = "https://example.com/" + std::string(25, 'a');
const std::string LINK_46 = LINK_45 + "b";

// The scheduler sub-tool in an AI tools section, with a clock the test sets and a fake
// download starter that keeps each request for the test to finish.
class SchedulerScreenTest : public AiToolsTest {
  protected:
    // The screen's clock and starter refer to members of this fixture, which are destroyed before
    // the base destructor runs, so the section has to go first.
    ~SchedulerScreenTest() override { section.reset(); }

    // The default period of 30 seconds keeps the timer out of the way, and such tests run the
    // check by hand with _ai_sched_check(). A test about the timer passes a short period instead.
    void make(core::DownloadStarter starter = {},
              std::chrono::milliseconds period = std::chrono::seconds(30)) {
        if (!starter) {
            starter = [this](core::DownloadRequest request) {
                requests.push_back(std::move(request));
                // The returned function is the download's cancel; here it counts its calls, so a
                // test can tell how many downloads were cancelled.
                return std::function<void()>([this] { ++cancels; });
            };
        }
        auto rows = probe_rows(log);
        // Index 4 is the scheduler in probe_rows; the other four rows stay probes.
        rows[4].factory = [this, starter, period](AiToolsScreen& s) -> std::unique_ptr<Screen> {
            core::SchedulerTiming timing;
            timing.period = period;
            timing.now = [this] {
                ++clock_reads;
                return clock;
            };
            auto made = std::make_unique<SchedulerScreen>(s, starter, timing);
            // Noted right after the constructor, so later clock reads by the timer or the form do
            // not count.
            reads_at_construction = clock_reads;
            return made;
        };
        make_section(std::move(rows));
        // The section owns the screen; this pointer is good until the section is reset.
        screen = section->sub_tool<SchedulerScreen>("scheduler");
        ASSERT_NE(screen, nullptr);
    }
    void show() {
        section->_ai_show_subtool("scheduler");
        tk::pump_idle(interp);
    }
    std::string inner() { return section->_ai_sub_frames().at("scheduler") + ".inner"; }

    // Fills the form and presses Add.
    void add(const std::string& url, const std::string& repeat = "once",
             const std::string& date = "2025-03-05", const std::string& time = "08:30") {
        // Writes the variables behind the entries instead of typing. The default date and time
        // equal the fixture's clock, so a record added with them is due at the next check.
        screen->_ai_sched_url->set(url);
        screen->_ai_sched_date->set(date);
        screen->_ai_sched_time->set(time);
        screen->_ai_sched_repeat->set(repeat);
        click(add_button());
    }
    std::string add_button() {
        // Tk lists children from the lowest in the stacking order up, which is the order of
        // creation unless one was raised, so the first child is the first button made.
        return interp.call_list({"winfo", "children", inner() + ".buttons"}).at(0);
    }
    std::vector<std::string> rows() {
        // An empty queue still has one child, the line saying so; empty_line() tells it from a
        // record by its path ending in ".empty".
        return interp.call_list({"winfo", "children", screen->_ai_sched_queue_frame});
    }
    struct Row {
        std::string dot;  // the dot's colour
        std::string link;
        std::string due;
        bool operator==(const Row&) const = default;
    };
    Row row(std::size_t i) {
        // The row is looked up anew at each call, and an index past the end throws instead of
        // reading a wrong widget.
        const std::string path = rows().at(i) + ".inner";
        return {cget(path + ".dot", "-fg"), cget(path + ".link", "-text"),
                cget(path + ".due", "-text")};
    }
    std::string busy_text() { return screen->busy().value_or(""); }
    std::string empty_line() {
        const auto children = rows();
        return children.size() == 1 && children[0].ends_with(".empty") ? cget(children[0], "-text")
                                                                       : "";
    }
    // The combo boxes and entries below `path`.
    std::vector<std::string> of_class(const std::string& path, const std::string& cls) {
        // Walks the tree depth first and puts a match before anything below it, so the results
        // follow the order in which the widgets lie in the form.
        std::vector<std::string> found;
        for (const std::string& child : interp.call_list({"winfo", "children", path})) {
            if (interp.call({"winfo", "class", child}) == cls) {
                found.push_back(child);
            }
            for (const std::string& below : of_class(child, cls)) {
                found.push_back(below);
            }
        }
        return found;
    }

    // Time stands still here: minutes pass only if a test changes this value.
    core::LocalMinute clock{2025, 3, 5, 8, 30};
    int clock_reads = 0;
    int reads_at_construction = 0;
    std::vector<core::DownloadRequest> requests;
    int cancels = 0;
    std::vector<std::string> log;
    SchedulerScreen* screen = nullptr;
};

TEST_F(SchedulerScreenTest, TheScheduleRunsFromTheWindowsConstructionOnEveryPeriod) {
    // A period of 20 ms lets the timer come round several times while pump_until waits.
    make({}, std::chrono::milliseconds(20));
    EXPECT_EQ(reads_at_construction, 1);  // the first check, while the section was made
    // No queue frame yet means that the screen's widgets were never built, so the schedule does
    // not depend on them.
    EXPECT_TRUE(screen->_ai_sched_queue_frame.empty());
    ASSERT_TRUE(screen->scheduler()
                    .add({.url = LINK_45,
                          .date = "2025-03-05",
                          .time = "08:30",
                          .repeat = "once",
                          .format = "mp3",
                          .output = "/tmp"})
                    .added);
    // Never shown: the timer alone starts the due record.
    ASSERT_TRUE(pump_until([&] { return requests.size() == 1; }));
    EXPECT_EQ(requests[0].url, LINK_45);
    // The record's "mp3" reaches the starter as a format of type audio.
    EXPECT_EQ(requests[0].format_spec->type, "audio");
    EXPECT_EQ(screen->scheduler().items()[0]->status, core::ScheduleStatus::running);
}

TEST_F(SchedulerScreenTest, AFreshScreenShowsTheDefaultsAndTheEmptyLine) {
    make();
    show();
    EXPECT_EQ(screen->_ai_sched_url->get(), "");
    // Date and time are filled in from the clock, which the fixture sets to 2025-03-05 08:30.
    EXPECT_EQ(screen->_ai_sched_date->get(), "2025-03-05");
    EXPECT_EQ(screen->_ai_sched_time->get(), "08:30");
    EXPECT_EQ(screen->_ai_sched_repeat->get(), "once");
    EXPECT_EQ(screen->_ai_sched_format->get(), "mp4");
    EXPECT_EQ(screen->_ai_sched_out_dir->get(), (home / "Downloads" / "TarveloPro").string());
    EXPECT_EQ(empty_line(), "No hay descargas programadas.");
    EXPECT_EQ(cget(rows()[0], "-fg"), COLORS.text_muted);
    EXPECT_EQ(cget(inner() + ".title", "-text"), "Programador de Descargas");

    const auto combos = of_class(inner(), "TCombobox");
    // The first box found is the repeat choice and the second the format, as the values below
    // confirm.
    ASSERT_EQ(combos.size(), 2u);
    EXPECT_THAT(interp.call_list({combos[0], "cget", "-values"}),
                ElementsAre("once", "daily", "weekly"));
    EXPECT_THAT(interp.call_list({combos[1], "cget", "-values"}),
                ElementsAre("mp4", "webm", "mkv", "mp3", "wav"));
    for (const std::string& combo : combos) {
        EXPECT_EQ(cget(combo, "-state"), "readonly");
    }
    EXPECT_EQ(cget(inner() + ".output.row.folder", "-state"), "readonly");

    // Only the folder dialog changes the folder; a cancel keeps it.
    dialogs.answer_directory("/srv/media");
    interp.call({inner() + ".output.row.browse", "invoke"});
    EXPECT_EQ(screen->_ai_sched_out_dir->get(), "/srv/media");
    dialogs.answer_directory(std::nullopt);
    interp.call({inner() + ".output.row.browse", "invoke"});
    EXPECT_EQ(screen->_ai_sched_out_dir->get(), "/srv/media");
}

TEST_F(SchedulerScreenTest, AddRefusesWhatItCannotScheduleAndKeepsTheForm) {
    make();
    show();
    struct Refusal {
        std::string url, date, time, message;
    };
    // Each case spoils one field and keeps the other two valid, so the message names the right
    // one. 2025-02-30 has the right shape but is no real day, 24:00 is one minute past the last
    // valid time, and 8:3 lacks a minute digit.
    const Refusal refusals[] = {
        {"   ", "2025-03-05", "08:30", "Ingresa una URL primero."},
        {LINK_45, "05/03/2025", "08:30", "Ingresa una fecha real como AAAA-MM-DD."},
        {LINK_45, "", "08:30", "Ingresa una fecha real como AAAA-MM-DD."},
        {LINK_45, "2025-02-30", "08:30", "Ingresa una fecha real como AAAA-MM-DD."},
        {LINK_45, "2025-03-05", "24:00", "Ingresa la hora como HH:MM, de 00:00 a 23:59."},
        {LINK_45, "2025-03-05", "8:3", "Ingresa la hora como HH:MM, de 00:00 a 23:59."},
        {LINK_45, "2025-03-05", "", "Ingresa la hora como HH:MM, de 00:00 a 23:59."},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.url + "|" + refusal.date + "|" + refusal.time);
        add(refusal.url, "once", refusal.date, refusal.time);
        EXPECT_EQ(status, (std::pair<std::string, std::string>{refusal.message, "error"}));
        // The link stays as typed, even when it is nothing but spaces, so the user can correct it.
        EXPECT_EQ(screen->_ai_sched_url->get(), refusal.url);
        EXPECT_EQ(empty_line(), "No hay descargas programadas.");
    }

    // Missing leading zeros in the month, day and hour are accepted, and so are spaces around the
    // link. The row below shows the tidy form: 2025-3-5 and 8:30 become 2025-03-05 08:30.
    add("  " + LINK_46 + " ", "daily", "2025-3-5", "8:30");
    EXPECT_EQ(status,
              (std::pair<std::string, std::string>{"Descarga programada agregada.", "success"}));
    EXPECT_EQ(screen->_ai_sched_url->get(), "");
    EXPECT_EQ(screen->_ai_sched_date->get(), "2025-3-5");  // the rest stays for the next one
    EXPECT_EQ(screen->_ai_sched_repeat->get(), "daily");
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(row(0),
              (Row{std::string(COLORS.warning), LINK_45 + "...", "2025-03-05 08:30 (daily)"}));
}

TEST_F(SchedulerScreenTest, RowsShowTheStatusByTheDotsColour) {
    make();
    show();
    add(LINK_45);
    add(LINK_46);
    add("https://example.com/c", "daily");
    // One minute ahead of the clock, so this record is still waiting after the check, while the
    // three before it are started.
    add("https://example.com/d", "weekly", "2025-03-05", "08:31");
    screen->_ai_sched_check();
    ASSERT_EQ(requests.size(), 3u);
    requests[0].on_complete({});
    requests[1].on_error("no");
    // The outcomes reach the rows through posted calls, so the posts have to be drained before the
    // rows are read.
    drain_posts();

    ASSERT_EQ(rows().size(), 4u);
    EXPECT_EQ(row(0), (Row{std::string(COLORS.success), LINK_45, "2025-03-05 08:30 (once)"}));
    EXPECT_EQ(row(1), (Row{std::string(COLORS.error), LINK_45 + "...", "2025-03-05 08:30 (once)"}));
    // The third request was given no outcome, so its record is still running.
    EXPECT_EQ(row(2), (Row{std::string(COLORS.brand), "https://example.com/c",
                           "2025-03-05 08:30 (daily)"}));
    EXPECT_EQ(row(3), (Row{std::string(COLORS.warning), "https://example.com/d",
                           "2025-03-05 08:31 (weekly)"}));
    // Only the running record counts: the finished, failed and waiting ones add nothing, and a
    // count of one takes the singular.
    EXPECT_EQ(busy_text(), "1 scheduled download");
}

TEST_F(SchedulerScreenTest, EachCrossRemovesItsOwnRowAndClearEmptiesTheList) {
    make();
    show();
    for (const char* link : {"https://a.example/1", "https://b.example/2", "https://c.example/3"}) {
        // Dated one day after the clock, so none of them can start during the test.
        add(link, "once", "2025-03-06");
    }
    // Builds the path at the moment of use, because a removal changes which row stands at an
    // index.
    const auto cross = [&](std::size_t i) { return rows().at(i) + ".inner.remove"; };
    interp.call({cross(0), "invoke"});
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(row(0).link, "https://b.example/2");
    // The rows are now b and c, so index 1 is c and b must remain. A cross that remembered its
    // position from before the first removal would take the wrong record.
    interp.call({cross(1), "invoke"});
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(row(0).link, "https://b.example/2");

    // Clear should face more than one row, so a second record joins b.
    add("https://d.example/4", "once", "2025-03-06");
    interp.call({inner() + ".buttons.clear", "invoke"});
    EXPECT_EQ(empty_line(), "No hay descargas programadas.");
    EXPECT_TRUE(screen->scheduler().items().empty());
}

TEST_F(SchedulerScreenTest, AClearedRunningDailyRecordComesBackAsItsCopy) {
    make();
    show();
    add(LINK_45, "daily");
    screen->_ai_sched_check();
    ASSERT_EQ(requests.size(), 1u);
    // The list is emptied while the download runs on; nothing finishes it until on_complete is
    // called below.
    interp.call({inner() + ".buttons.clear", "invoke"});
    EXPECT_EQ(empty_line(), "No hay descargas programadas.");
    requests[0].on_complete({});
    drain_posts();
    ASSERT_EQ(rows().size(), 1u);
    // The end of a daily download puts in a waiting copy for the next day, so 2025-03-05 gives
    // 2025-03-06 at the same time, although the original had left the list.
    EXPECT_EQ(row(0), (Row{std::string(COLORS.warning), LINK_45, "2025-03-06 08:30 (daily)"}));
}

TEST_F(SchedulerScreenTest, TheListScrollsToRowsPastItsHeight) {
    make();
    show();
    for (int i = 0; i < 16; ++i) {
        // Added past the form, and the list follows all the same. The April date keeps the records
        // waiting.
        screen->scheduler().add({.url = "https://example.com/" + std::to_string(i),
                                 .date = "2025-04-01",
                                 .time = "08:30",
                                 .repeat = "once",
                                 .format = "mp4",
                                 .output = ""});
    }
    tk::pump_idle(interp);
    const auto view = [&] { return interp.call_list({screen->_ai_sched_canvas, "yview"}); };
    // yview gives the top and bottom of the visible part as fractions of the content. A bottom
    // below 1.0 means the rows have outgrown the canvas, and pumping gives the scroll region time
    // to catch up.
    ASSERT_TRUE(pump_until([&] { return std::stod(view()[1]) < 1.0; }));
    EXPECT_EQ(std::stod(view()[0]), 0.0);
    wheel.turn(-120 * 1000);  // towards the end, as far as it goes
    tk::pump_idle(interp);
    EXPECT_GT(std::stod(view()[0]), 0.0);
    EXPECT_EQ(std::stod(view()[1]), 1.0);
}

TEST_F(SchedulerScreenTest, StopCancelsTheRunningDownloads) {
    make();
    show();
    add(LINK_45);
    add(LINK_46);
    screen->_ai_sched_check();
    EXPECT_EQ(busy_text(), "2 scheduled downloads");
    // The section's text is the scheduler's own, as the probes in the other rows report nothing.
    EXPECT_EQ(section->busy(), "2 scheduled downloads");
    section->stop();
    EXPECT_EQ(cancels, 2);
    // The records stop counting as running at once, with no posts drained in between.
    EXPECT_EQ(busy_text(), "");
}

// At exit the window, and with it the scheduler, goes: the running yt-dlp goes too.
TEST_F(SchedulerScreenTest, NoYtDlpOutlivesTheScreen) {
    core::DownloadTaskOptions options;
    options.refresh_ytdlp = [] { return false; };
    // The real engine starter runs here in place of the recording one, so a child process is
    // started.
    make(core::engine_download_starter(settings, options));
    show();
    // The fake yt-dlp holds the download while this flag is set, so the process is still there
    // when the section goes.
    fake_flag("hold_download");
    add("https://www.youtube.com/watch?v=held");
    screen->_ai_sched_check();
    ASSERT_TRUE(
        pump_until([&] { return fake_logged("download https://www.youtube.com/watch?v=held"); }));
    // Shows that a child really ran; without it the wait for no children could pass with nothing
    // to end.
    ASSERT_FALSE(testkit::children_of(getpid()).empty());
    section.reset();
    ASSERT_TRUE(pump_until([&] { return testkit::children_of(getpid()).empty(); }));
    // No end line in the fake's log means that the process was ended in mid-download and did not
    // run to completion.
    EXPECT_FALSE(fake_logged("download-end https://www.youtube.com/watch?v=held"));
}

}  // namespace
}  // namespace tarvelo::gui::testing
