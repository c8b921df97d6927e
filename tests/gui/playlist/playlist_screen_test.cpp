/*
 * Drives the playlist section through its widgets against a scripted yt-dlp, from listing a link
 * to downloading the ticked rows. A test writes canned output and exit codes numbered by run, then
 * calls fetch(), whose listing takes one run; each entry started after that takes the next number.
 * Results are read back from the canvas rows, the status variables and the files the fake leaves
 * in its directory. Canned files have to be in place before the click that starts their run, and
 * the tests wait by pumping the Tk event loop.
 */
#include "gui/playlist/playlist_screen.h"

#include <chrono>
#include <string>
#include <vector>

#include "gui/downloader/downloader_fixture.h"
#include "testkit/processes.h"
#include "testkit/wait.h"

namespace tarvelo::gui::testing {
namespace {

using namespace std::chrono_literals;

// One listed entry of the fake yt-dlp's answer.
std::string entry_line(int n) {
    return R"({"url": "https://clips.example/)" + std::to_string(n) + R"(", "title": "Clip )" +
           std::to_string(n) + R"(", "duration": )" + std::to_string(60 * n + 5) + "}\n";
}

// The playlist section on the canned fake yt-dlp of tests/fakes (see its head for the
// files that drive each run), built and shown in `.w`.
class PlaylistTest : public ScreenTest {
  protected:
    PlaylistTest() : ScreenTest(false) {
        // create_symlink makes no parent directories and throws on failure, so the tools folder
        // has to exist before this body runs.
        std::filesystem::create_symlink(TARVELO_TEST_SOURCE_DIR "/fakes/fake_ytdlp_canned.sh",
                                        home / "data" / "TarveloPro" / "tools" / "yt-dlp");
        // Short limits keep the hanging runs quick: a silent entry is given up after 1.5 s. The
        // stop test has to click within that time, or its entry would end as stalled instead of
        // cancelled.
        core::PlaylistLimits limits;
        limits.entry_stall = 1500ms;
        limits.kill_grace = 200ms;
        screen = std::make_unique<PlaylistScreen>(host, limits);
        section = screen->build(".w");
        interp.call({"pack", section, "-fill", "both", "-expand", 1});
        tk::pump_idle(interp);
    }
    // The screen goes first, while the canned directory, its environment variable and the base
    // fixture's interpreter still exist.
    ~PlaylistTest() override { screen.reset(); }

    // Run `n` of the fake: its output, exit code and whether it hangs.
    void canned(int n, const std::string& out, int exit_code = 0, bool hang = false) {
        // Runs count from 1 over the whole test, listings included, so after one fetch the first
        // downloaded entry is run 2. The hang file is empty because its presence is the whole
        // message.
        const std::string suffix = "." + std::to_string(n);
        testkit::write_file(canned_dir / ("stdout" + suffix), out);
        testkit::write_file(canned_dir / ("exit" + suffix), std::to_string(exit_code));
        if (hang) {
            testkit::write_file(canned_dir / ("hang" + suffix), "");
        }
    }
    std::vector<std::string> argv_of(int n) {
        // Arguments are divided by NUL, which cannot occur inside one, so spaces and newlines
        // survive. The last element is the last real argument, and the tests rely on that when
        // they call back().
        return testkit::split_ended(testkit::read_file(canned_dir / ("argv." + std::to_string(n))),
                                    '\0');
    }
    int runs() {
        const auto path = canned_dir / "runs";
        // The counter file is absent until the fake has run once, which reads as 0.
        return std::filesystem::exists(path) ? std::stoi(testkit::read_file(path)) : 0;
    }

    // Types `link`, presses the fetch button and waits for the rows.
    void fetch(const std::string& link) {
        _pl_url().set(link);
        click(screen->_pl_fetch_btn->path());
        // Both flags are needed: the listing can be over while its rows are still being added. A
        // refused link sets neither, so the wait ends at once.
        ASSERT_TRUE(
            pump_until([&] { return !screen->_pl_fetching && !screen->_pl_building_rows(); }));
    }
    tk::Var& _pl_url() { return *screen->_pl_url_var; }
    std::string row_status(std::size_t row) {
        return interp.call(
            {screen->_pl_canvas, "itemcget", screen->_pl_row_status.at(row), "-text"});
    }
    // A click on the middle of row `row`'s box, scrolled into view first.
    void click_box(std::size_t row) {
        const std::string& canvas = screen->_pl_canvas;
        const std::string& box = screen->_pl_checkboxes.at(row).second;
        const auto area = interp.call_list({canvas, "bbox", "all"});
        const auto edges = interp.call_list({canvas, "bbox", box});
        // bbox gives left, top, right and bottom in canvas coordinates, while moveto wants a
        // fraction of the full height: a box top at 300 in a list 1200 high scrolls to 0.25. The
        // max() avoids dividing by zero.
        interp.call(
            {canvas, "yview", "moveto", std::stod(edges[1]) / std::max(1.0, std::stod(area[3]))});
        tk::pump_idle(interp);
        const int x = (std::stoi(edges[0]) + std::stoi(edges[2])) / 2;
        // The event needs window coordinates, so the canvas position of the window's top edge is
        // subtracted: a box from 300 to 316 with the view starting at 280 is clicked at y = 28.
        // The edge is asked for after scrolling because Tk may stop short of the requested
        // fraction near the end of the list.
        const int y = static_cast<int>((std::stod(edges[1]) + std::stod(edges[3])) / 2 -
                                       interp.call_double({canvas, "canvasy", 0}));
        interp.call({"event", "generate", canvas, "<Button-1>", "-x", x, "-y", y});
    }
    std::string fetch_state() { return cget(screen->_pl_fetch_btn->path(), "-state"); }
    std::filesystem::path downloads() { return home / "Downloads" / "TarveloPro"; }
    void run_to_end() {
        click(screen->_pl_download_btn->path());
        // The flag has to be up as soon as the click returns; if the start were deferred, the wait
        // below would succeed before anything had run.
        ASSERT_TRUE(screen->_pl_downloading);
        ASSERT_TRUE(pump_until([&] { return !screen->_pl_downloading; }));
    }

    testkit::TempDir canned_dir{"tarvelo-canned"};
    // Declared after canned_dir because its initialiser reads that path; members are set up in
    // order, and both are ready before the constructor body builds the screen.
    testkit::ScopedEnv canned_env{"FAKE_YTDLP_DIR", canned_dir.path().string()};
    std::unique_ptr<PlaylistScreen> screen;
    std::string section;
};

TEST_F(PlaylistTest, StartsEmptyWithTheSevenFormatsAndTheDefaultFolder) {
    EXPECT_EQ(interp.call_list({screen->_pl_format_combo->field(), "cget", "-values"}),
              (std::vector<std::string>{"MP4 - 1080p", "MP4 - 720p", "MP4 - 480p", "MP4 - 360p",
                                        "MP3 - 320kbps", "MP3 - 192kbps", "MP3 - 128kbps"}));
    EXPECT_EQ(screen->_pl_format_var->get(), "MP4 - 1080p");
    EXPECT_EQ(screen->_pl_out_dir->get(), downloads().string());
    EXPECT_FALSE(mapped(screen->_pl_list_buttons));
    EXPECT_FALSE(mapped(screen->_pl_progress));
    EXPECT_EQ(screen->busy(), std::nullopt);

    // An empty answer stands for a cancelled dialog and leaves the folder as it was.
    dialogs.answer_directory(std::nullopt);
    interp.call({screen->_pl_browse_btn, "invoke"});
    EXPECT_EQ(screen->_pl_out_dir->get(), downloads().string());
    dialogs.answer_directory((home / "elsewhere").string());
    interp.call({screen->_pl_browse_btn, "invoke"});
    EXPECT_EQ(screen->_pl_out_dir->get(), (home / "elsewhere").string());
    // Browsing changes the folder of this screen alone; the stored download_folder setting stays
    // empty.
    EXPECT_EQ(settings.get_text("download_folder", ""), "");
}

TEST_F(PlaylistTest, ALinkLikeAnOptionIsRefusedAndAListingGoesBehindTheEndOfOptions) {
    fetch("-o/tmp/x");
    EXPECT_EQ(screen->_pl_status_var->get(), "Ingresa una URL de playlist válida.");
    // The link is refused before any process starts, so the fake's counter was not even created.
    EXPECT_EQ(runs(), 0);

    // Four lines, two usable: the second is not JSON and the third is blank. The fourth has an id
    // but no url and an empty title, and still counts as a video.
    canned(1, entry_line(1) + "plain words\n\n" + R"({"id": "abc", "title": ""})" + "\n");
    fetch("  https://list.example/feed.xml ");
    EXPECT_EQ(argv_of(1).back(), "https://list.example/feed.xml");
    // The "--" directly before the link makes yt-dlp read what follows as a link even if it starts
    // with a dash.
    EXPECT_EQ(argv_of(1)[argv_of(1).size() - 2], "--");
    EXPECT_EQ(screen->_pl_status_var->get(), "2 videos encontrados");
    ASSERT_EQ(screen->_pl_videos.size(), 2u);
    // The index is the line's position in the output, skipped lines included, so the second video
    // has index 4, and its missing title is filled in as "Video 4".
    EXPECT_EQ(screen->_pl_videos[1].index, 4);
    EXPECT_EQ(screen->_pl_videos[1].title, "Video 4");
    EXPECT_TRUE(mapped(screen->_pl_list_buttons));
    EXPECT_EQ(row_status(0), "Pendiente");
    EXPECT_EQ(fetch_state(), "normal");
}

TEST_F(PlaylistTest, AFailedListingKeepsTheOldRowsAndReenablesFetch) {
    canned(1, entry_line(1) + entry_line(2));
    fetch("https://list.example/a");
    // Unticking the second row marks the old list: a rebuilt row would not keep this 0, so the
    // check after the failed fetch proves the rows were left alone.
    screen->_pl_checkboxes[1].first->set(0);
    canned(2, "", 1);
    fetch("https://list.example/b");
    EXPECT_EQ(screen->_pl_status_var->get(), "No se pudo obtener la información de la playlist.");
    EXPECT_EQ(fetch_state(), "normal");
    ASSERT_EQ(screen->_pl_videos.size(), 2u);
    EXPECT_EQ(screen->_pl_checkboxes[1].first->get(), "0");
    // Row tags count from 0, so row2 would be a third row; none was added to the two existing
    // ones.
    EXPECT_EQ(interp.call_list({screen->_pl_canvas, "find", "withtag", "row2"}).size(), 0u);
    EXPECT_EQ(row_status(1), "Pendiente");

    // This run exits with 0 but yields no entry. It gets a different message from the failed run,
    // and the old videos stay here too.
    canned(3, "not json\n");
    fetch("https://list.example/c");
    EXPECT_EQ(screen->_pl_status_var->get(), "No se encontraron videos en la playlist.");
    EXPECT_EQ(screen->_pl_videos.size(), 2u);
}

TEST_F(PlaylistTest, StopDuringAnEntryEndsItsChildAndCancelsTheRest) {
    canned(1, entry_line(1) + entry_line(2) + entry_line(3));
    fetch("https://list.example/a");
    // Run 2 finishes the first clip with no output and exit code 0; run 3 hangs in the second, so
    // the stop lands in the middle of an entry.
    canned(2, "");
    canned(3, "[download]  10.0% of 1.00MiB at 1.00MiB/s ETA 00:01\n", 0, true);
    click(screen->_pl_download_btn->path());
    EXPECT_EQ(screen->busy(), "playlist download");
    EXPECT_TRUE(mapped(screen->_pl_stop_btn->path()));
    EXPECT_FALSE(mapped(screen->_pl_download_btn->path()));
    EXPECT_EQ(fetch_state(), "disabled");
    // The file comes from the fake's process and the row text from the Tk loop, so neither implies
    // the other and both are waited for.
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(canned_dir / "grandchild.3"); }));
    ASSERT_TRUE(pump_until([&] { return row_status(1) == "Descargando..."; }));
    const pid_t grandchild = std::stoi(testkit::read_file(canned_dir / "grandchild.3"));

    click(screen->_pl_stop_btn->path());
    ASSERT_TRUE(pump_until([&] { return !screen->_pl_downloading; }));
    // Stopping has to end the processes yt-dlp started as well as yt-dlp itself, otherwise this
    // one would outlive the download.
    EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_gone(grandchild); }));
    // Still three runs: the listing and two entries. The third clip was cancelled without being
    // started.
    EXPECT_EQ(runs(), 3);
    EXPECT_EQ(row_status(0), "Completado \u2713");
    EXPECT_EQ(row_status(1), "Cancelado");
    EXPECT_EQ(row_status(2), "Cancelado");
    // One of three arrived, which makes the level a warning although the text says completed.
    EXPECT_EQ(status, (std::pair<std::string, std::string>{"Descarga de playlist completada. (1/3)",
                                                           "warning"}));
    EXPECT_FALSE(mapped(screen->_pl_progress));
    EXPECT_TRUE(mapped(screen->_pl_download_btn->path()));
    EXPECT_EQ(fetch_state(), "normal");
}

struct SummaryRow {
    const char* name;
    // One exit code per entry, so the size of this vector is also the length of the playlist.
    std::vector<int> exits;
    std::string level;
    bool folder_opened;
};

class PlaylistSummaryTest : public PlaylistTest,
                            public ::testing::WithParamInterface<SummaryRow> {};

TEST_P(PlaylistSummaryTest, TheLevelSaysWhatArrived) {
    const SummaryRow& row = GetParam();
    std::string listing;
    for (std::size_t i = 0; i < row.exits.size(); ++i) {
        listing += entry_line(static_cast<int>(i) + 1);
        // Entry i is run i + 2, as run 1 is the listing: i = 0 writes clip 1's line and cans run
        // 2. The ERROR line is printed even with exit code 0, which shows that the exit code
        // decides the result and the text merely explains a failure.
        canned(static_cast<int>(i) + 2, "ERROR: [generic] nothing here\n", row.exits[i]);
    }
    canned(1, listing);
    fetch("https://list.example/a");
    run_to_end();
    EXPECT_EQ(status.second, row.level);
    for (std::size_t i = 0; i < row.exits.size(); ++i) {
        EXPECT_EQ(row_status(i),
                  row.exits[i] == 0 ? "Completado \u2713" : "Error: [generic] nothing here")
            << i;
    }
    drain_posts();
    // When no entry arrived this waits the full 2 s and returns false, which is how the test shows
    // that the folder was not opened.
    EXPECT_EQ(testkit::wait_until([&] { return !opened_calls().empty(); }, 2s), row.folder_opened);
}

// The name becomes part of the test's name, so it has to be unique and free of spaces. The rows
// cover all, some and none of the entries arriving.
INSTANTIATE_TEST_SUITE_P(Levels, PlaylistSummaryTest,
                         ::testing::Values(SummaryRow{"all_arrived", {0, 0}, "success", true},
                                           SummaryRow{"some_failed", {0, 1}, "warning", true},
                                           SummaryRow{"none_arrived", {1, 1}, "error", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaylistTest, OnlyTickedRowsGoInTheChosenFormat) {
    canned(1, entry_line(1) + entry_line(2) + entry_line(3));
    fetch("https://list.example/a");
    interp.call({screen->_pl_deselect_btn, "invoke"});
    // With nothing ticked the download does not start, and the user sees the same text as for an
    // empty listing.
    click(screen->_pl_download_btn->path());
    EXPECT_EQ(screen->_pl_status_var->get(), "No se encontraron videos en la playlist.");
    EXPECT_FALSE(screen->_pl_downloading);

    click_box(2);
    EXPECT_EQ(screen->_pl_checkboxes[2].first->get(), "1");
    // Combo positions count from 0, so 5 is "MP3 - 192kbps", which shows up as 192k in the
    // arguments.
    interp.call({screen->_pl_format_combo->field(), "current", 5});
    canned(2, "");
    run_to_end();
    // Unticked rows use no run: the listing was run 1 and the third clip is run 2.
    EXPECT_EQ(runs(), 2);
    const auto argv = argv_of(2);
    EXPECT_EQ(argv.back(), "https://clips.example/3");
    EXPECT_NE(std::find(argv.begin(), argv.end(), "192k"), argv.end());
    EXPECT_EQ(row_status(0), "Pendiente");
    EXPECT_EQ(row_status(2), "Completado \u2713");
}

TEST_F(PlaylistTest, ALongListIsBuiltInSlices) {
    std::vector<core::PlaylistVideo> videos;
    for (int i = 1; i <= 2000; ++i) {
        videos.push_back({"https://clips.example/" + std::to_string(i), "Clip", 61.0, i});
    }
    // Handing the result straight to the screen skips the listing process, so the test deals with
    // row building alone.
    screen->_pl_fetch_done(videos, std::nullopt);
    // The call returns with rows still to add; the rest are built in later turns of the event
    // loop, which keeps the window responsive.
    EXPECT_TRUE(screen->_pl_building_rows());
    EXPECT_EQ(fetch_state(), "disabled");
    // Called directly because the fetch button is disabled here; the methods themselves must also
    // refuse while rows are missing.
    screen->_pl_download_selected();
    EXPECT_FALSE(screen->_pl_downloading);
    screen->_pl_fetch_playlist();
    EXPECT_FALSE(screen->_pl_fetching);
    ASSERT_TRUE(pump_until([&] { return !screen->_pl_building_rows(); }, 60s));
    EXPECT_EQ(screen->_pl_checkboxes.size(), 2000u);
    EXPECT_EQ(fetch_state(), "normal");
    EXPECT_EQ(row_status(1999), "Pendiente");
}

TEST_F(PlaylistTest, AnEntryThatStallsFailsAndLeavesNoPartialFile) {
    canned(1, entry_line(1) + entry_line(2));
    fetch("https://list.example/a");
    const auto part = downloads() / "Clip 1.mp4.part";
    testkit::write_file(canned_dir / "create.2", part.string() + "\n");
    // The Destination line tells the screen which file the entry writes; the partial file is that
    // name plus ".part". The run then stays silent until the 1.5 s stall limit ends it.
    canned(2, "[download] Destination: " + (downloads() / "Clip 1.mp4").string() + "\n", 0, true);
    canned(3, "");
    run_to_end();
    EXPECT_EQ(row_status(0), "Error: Stalled");
    EXPECT_FALSE(std::filesystem::exists(part));
    // A stalled entry does not end the playlist: run 3 still follows and completes.
    EXPECT_EQ(row_status(1), "Completado \u2713");
    EXPECT_EQ(status.second, "warning");
}

TEST_F(PlaylistTest, RowChangesWaitForIdleTimeWhileTheWindowIsMinimised) {
    canned(1, entry_line(1));
    fetch("https://list.example/a");
    // Minimising unmaps the window (a window manager does it; here the event stands in).
    interp.call({"event", "generate", ".w", "<Unmap>"});
    screen->_pl_update_row_status(0, "Cancelado", "#d97706");
    // Reading the text does not run idle callbacks, so the old value shows that the change is
    // still waiting.
    EXPECT_EQ(row_status(0), "Pendiente");
    tk::pump_idle(interp);
    EXPECT_EQ(row_status(0), "Cancelado");
    interp.call({"event", "generate", ".w", "<Map>"});
    screen->_pl_update_row_status(0, "Descargando...", "#2563EB");
    EXPECT_EQ(row_status(0), "Descargando...");
    // There is one row, so index 7 is out of range; the call has to return without throwing or
    // touching anything.
    screen->_pl_update_row_status(7, "Descargando...", "#2563EB");
}

TEST_F(PlaylistTest, EveryWholeTurnOfTheWheelScrollsTheList) {
    std::vector<core::PlaylistVideo> videos;
    for (int i = 1; i <= 60; ++i) {
        videos.push_back({"https://clips.example/" + std::to_string(i), "Clip", 61.0, i});
    }
    screen->_pl_fetch_done(videos, std::nullopt);
    ASSERT_TRUE(pump_until([&] { return !screen->_pl_building_rows(); }));
    tk::pump_idle(interp);
    const auto top = [&] { return interp.call_list({screen->_pl_canvas, "yview"}).at(0); };
    const std::string start = top();
    // Tk counts 120 units as one whole turn, so 60 is half a turn and must not move the list.
    wheel.turn(60);
    EXPECT_EQ(top(), start);
    wheel.turn(-240);
    const std::string down = top();
    EXPECT_GT(std::stod(down), std::stod(start));
    wheel.turn(120);
    // Two whole turns down and one back up leave the view strictly between the two earlier
    // positions. The half turn made first must not eat into the opposite movement.
    EXPECT_LT(std::stod(top()), std::stod(down));
    EXPECT_GT(std::stod(top()), std::stod(start));
}

}  // namespace
}  // namespace tarvelo::gui::testing
