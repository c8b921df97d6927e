/*
 * Drives the library section through a real Tk interpreter and checks what a user would see:
 * widget texts, colours, dialogs, opened programs and the saved history file. A test fills the
 * history oldest first, builds the section, then reads the rows back newest first from the pack
 * order. Drawing and thumbnails finish on later turns of the event loop, so checks that depend on
 * them pump the loop first. Changes made through the history redraw the list by themselves, while
 * entries pushed straight into its vector need a build or an explicit render.
 */
#include <opencv2/imgcodecs.hpp>

#include <condition_variable>
#include <mutex>

#include "gui/downloader/downloader_fixture.h"
#include "testkit/wait.h"

namespace tarvelo::gui::testing {
namespace {

// Holds one library screen per test, which does not exist until build() or start_building() is
// called. That leaves each test room to prepare the history, cached pictures and icons that the
// screen reads while it is built.
class LibraryTest : public ScreenTest {
  protected:
    // Builds the section and waits until every row is drawn (a long list takes a few
    // turns of the loop).
    void build() {
        start_building();
        // A failed ASSERT leaves only this helper, not the calling test, so the test's own checks
        // still run afterwards.
        ASSERT_TRUE(pump_until([&] { return !library->drawing(); }));
        // Tk computes geometry in idle callbacks, so sizes and scroll ranges are settled only
        // after this.
        tk::pump_idle(interp);
    }
    // Returns while a long list may still be drawing, which a test needs in order to change the
    // history halfway through.
    void start_building() {
        library = std::make_unique<LibraryScreen>(host, history, thumbnails);
        section = library->_build_library_section(".w");
        interp.call({"pack", section, "-fill", "both", "-expand", 1});
    }
    // Drops the screen while the thumbnail cache and the base fixture it was built on still exist.
    ~LibraryTest() override { library.reset(); }

    // With no file given the path is empty, and the row then shows the same missing-file status as
    // for a deleted file. The platform is fixed to vimeo, whose colour #1AB7EA the thumbnail tests
    // look for.
    core::HistoryEntry entry(const std::string& title, const std::filesystem::path& file = {}) {
        core::HistoryEntry e;
        e.title = title;
        e.file = file.string();
        e.date = "2026-01-02 03:04";
        e.format = "MP4 720p HD";
        e.size = "1.0 MB";
        e.platform = "vimeo";
        return e;
    }
    // A Tk button runs its command on release; invoke does what a click does.
    void invoke(const std::string& button) {
        // Finishes pending idle work first, so the command runs against a settled screen. Invoking
        // by path needs no pointer position, so the button may lie outside the visible part of the
        // list.
        tk::pump_idle(interp);
        interp.call({button, "invoke"});
    }
    // Pack order is top to bottom, so the newest entry is at index 0; library->row_paths() runs
    // the other way, oldest first. An empty history still gives one element, the label with the
    // empty text.
    std::vector<std::string> rows() {
        return interp.call_list({"pack", "slaves", library->_lib_inner});
    }
    // A label of a row: "thumb.image", "text.title", "text.meta", "text.status".
    std::string part(const std::string& row, const std::string& name) {
        return row + ".inner." + name;
    }
    // Meant for a list with entries: without any, rows() returns the empty text's label, which is
    // not built like a row.
    std::vector<std::string> titles() {
        std::vector<std::string> result;
        for (const std::string& row : rows()) {
            result.push_back(cget(part(row, "text.title"), "-text"));
        }
        return result;
    }
    // The play button is found by position, as the first widget packed among the row's actions.
    std::string play_button(const std::string& row) {
        return interp.call_list({"pack", "slaves", part(row, "actions")}).at(0);
    }
    // Puts a picture where the cache would have stored the download for this URL. It must run
    // before the row is built, as the row asks for its thumbnail then.
    void cache_picture(const std::string& url, int width, int height) {
        const auto dir = home / "data" / "TarveloPro" / "thumb_cache";
        std::filesystem::create_directories(dir);
        // imwrite picks the encoder from the file extension, so the picture is written with .png
        // appended and then renamed to the name the cache looks up.
        cv::imwrite((dir / ThumbnailCache::cache_file_name(url)).string() + ".png",
                    cv::Mat(height, width, CV_8UC3, cv::Scalar(0, 0, 255)));
        std::filesystem::rename((dir / ThumbnailCache::cache_file_name(url)).string() + ".png",
                                dir / ThumbnailCache::cache_file_name(url));
    }

    // Declared before the screen that uses it, so it is built earlier and destroyed later.
    ThumbnailCache thumbnails{interp.poster()};
    std::unique_ptr<LibraryScreen> library;
    std::string section;
};

TEST_F(LibraryTest, AnEmptyHistoryShowsTheEmptyTextAndClearAsksNothing) {
    build();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(
        cget(rows()[0], "-text"),
        "A\u00FAn no has descargado nada. Tus descargas completadas aparecer\u00E1n aqu\u00ED.");
    // With nothing to clear there must be no question either, so the recorded dialogs stay empty.
    library->_lib_clear_all();
    EXPECT_TRUE(dialogs.calls().empty());
}

TEST_F(LibraryTest, RowsShowTheNewestFirstAndRemoveKeepsTheFile) {
    const auto kept = home / "kept.mp4";
    testkit::write_file(kept, "media");
    history.download_history = {entry("oldest", kept), entry("middle"), entry("newest")};
    build();
    EXPECT_EQ(titles(), (std::vector<std::string>{"newest", "middle", "oldest"}));

    // The last row is the oldest entry, index 0.
    invoke(part(rows().back(), "actions.remove"));
    EXPECT_EQ(titles(), (std::vector<std::string>{"newest", "middle"}));
    EXPECT_TRUE(std::filesystem::exists(kept));
    bool skipped = false;
    // The file is read back only after a flush, so that the removal has reached it.
    history.flush();
    const auto saved = core::HistoryStore::parse(
        testkit::read_file(home / "data" / "TarveloPro" / "history.json"), skipped);
    ASSERT_EQ(saved.size(), 2u);
    // The saved list keeps the history's order, oldest first: with the oldest entry gone, the
    // middle one leads.
    EXPECT_EQ(saved[0].title, "middle");
}

// However long the list handed to it, the library draws the newest 100 only.
TEST_F(LibraryTest, NeverMoreRowsThanTheHistoryKeeps) {
    // Entries 0 to 149 are pushed, so the newest hundred run from 149 at the top down to 50 at the
    // bottom.
    for (int i = 0; i < 150; ++i) {
        history.download_history.push_back(entry("entry " + std::to_string(i)));
    }
    build();
    const auto shown = titles();
    ASSERT_EQ(shown.size(), core::HISTORY_FILE_LIMIT);
    EXPECT_EQ(shown.front(), "entry 149");
    EXPECT_EQ(shown.back(), "entry 50");
}

// The icon tile keeps 8 pixels of its colour left and right of the picture and 6 above
// and below, on X11 too.
TEST_F(LibraryTest, TheHeaderIconTileKeepsItsPadding) {
    // The icon must be in place before build(), because the header is made there.
    std::filesystem::copy_file(std::filesystem::path(TARVELO_TEST_SOURCE_DIR) / ".." / "assets" /
                                   "icons" / "library_white_22.png",
                               icons / "library_white_22.png");
    build();
    const std::string tile = library->section() + ".main.title.icon";
    ASSERT_TRUE(interp.call_bool({"winfo", "exists", tile}));
    const std::string image = interp.call_list({"winfo", "children", tile}).at(0);
    const std::string photo = cget(image, "-image");
    // Requested sizes are compared because they do not depend on the space the window gives the
    // tile. Two sides of 8 pixels add 16 to the width, two of 6 add 12 to the height.
    EXPECT_EQ(interp.call_int({"winfo", "reqwidth", tile}),
              interp.call_int({"image", "width", photo}) + 16);
    EXPECT_EQ(interp.call_int({"winfo", "reqheight", tile}),
              interp.call_int({"image", "height", photo}) + 12);
}

TEST_F(LibraryTest, ClearAsksAndKeepsTheFiles) {
    const auto kept = home / "kept.mp4";
    testkit::write_file(kept, "media");
    history.download_history = {entry("one", kept), entry("two")};
    build();
    // The answer is set beforehand because the dialog is asked while the button's command runs.
    dialogs.answer_yes_no(false);
    invoke(section + ".main.title.clear");
    // Answering no leaves both rows, and exactly one question was asked.
    EXPECT_EQ(rows().size(), 2u);
    ASSERT_EQ(dialogs.calls().size(), 1u);
    EXPECT_EQ(dialogs.calls()[0].title, "Tarvelo Pro");

    dialogs.answer_yes_no(true);
    invoke(section + ".main.title.clear");
    EXPECT_TRUE(history.download_history.empty());
    // The one remaining row is the label with the empty text.
    ASSERT_EQ(rows().size(), 1u);
    history.flush();
    EXPECT_EQ(testkit::read_file(home / "data" / "TarveloPro" / "history.json"), "[]");
    EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST_F(LibraryTest, ARowTellsWhetherItsFileIsStillThere) {
    const auto present = home / "present.mp4";
    testkit::write_file(present, "media");
    core::HistoryEntry untitled = entry("", home / "gone.mp4");
    // An empty format is left out together with its separator: the meta line below joins date and
    // size with a single bullet.
    untitled.format = "";
    history.download_history = {entry("here", present), untitled};
    build();
    // The untitled entry was added last, so it is the top row.
    const std::string missing_row = rows()[0];
    const std::string present_row = rows()[1];
    EXPECT_EQ(cget(part(missing_row, "text.title"), "-text"), "Video sin t\u00EDtulo");
    EXPECT_EQ(cget(part(missing_row, "text.meta"), "-text"), "2026-01-02 03:04   \u2022   1.0 MB");
    EXPECT_EQ(cget(part(missing_row, "text.status"), "-text"),
              "El archivo ya no est\u00E1 en esta ubicaci\u00F3n");
    EXPECT_EQ(cget(part(missing_row, "text.status"), "-fg"), COLORS.warning);
    EXPECT_EQ(cget(play_button(missing_row), "-state"), "disabled");
    EXPECT_EQ(cget(part(present_row, "text.status"), "-text"), "Completado");
    EXPECT_EQ(cget(part(present_row, "text.status"), "-fg"), COLORS.success);
    EXPECT_EQ(cget(play_button(present_row), "-state"), "normal");

    // The disabled button is clicked first. If it opened anything, the list of calls would hold
    // more than the present file.
    click(play_button(missing_row));
    click(play_button(present_row));
    EXPECT_TRUE(testkit::wait_until([&] { return !opened_calls().empty(); }));
    EXPECT_EQ(opened_calls(), std::vector<std::string>{"xdg-open " + present.string()});
}

TEST_F(LibraryTest, TheFolderActionFallsBackToTheDownloadFolder) {
    // The parent of gone.mp4 is the home folder, which exists, yet a missing file leads to the
    // download folder and not to its parent.
    history.download_history = {entry("gone", home / "gone.mp4")};
    build();
    invoke(part(rows()[0], "actions.folder"));
    const auto folder = home / "Downloads" / "TarveloPro";
    EXPECT_TRUE(testkit::wait_until([&] { return !opened_calls().empty(); }));
    EXPECT_EQ(opened_calls(), std::vector<std::string>{"xdg-open " + folder.string()});
}

TEST(LibraryColours, TheBoxTakesThePlatformColour) {
    EXPECT_EQ(LibraryScreen::platform_color("youtube"), "#FF0000");
    EXPECT_EQ(LibraryScreen::platform_color("vimeo"), "#1AB7EA");
    // An empty platform and an unknown one both fall back to the neutral background.
    EXPECT_EQ(LibraryScreen::platform_color(""), COLORS.bg_secondary);
    EXPECT_EQ(LibraryScreen::platform_color("myspace"), COLORS.bg_secondary);
}

TEST_F(LibraryTest, CachedThumbnailsShowAndBadOnesKeepTheColour) {
    core::HistoryEntry wide = entry("wide");
    wide.thumbnail = "http://thumbs/wide.png";
    core::HistoryEntry broken = entry("broken");
    broken.thumbnail = "http://thumbs/broken.png";
    cache_picture(wide.thumbnail, 1280, 720);
    const auto dir = home / "data" / "TarveloPro" / "thumb_cache";
    // This cache file exists but cannot be decoded, so the row must go on as if it had no picture.
    testkit::write_file(dir / ThumbnailCache::cache_file_name(broken.thumbnail), "no picture");
    history.download_history = {wide, broken};
    build();
    const std::string broken_row = rows()[0];
    const std::string wide_row = rows()[1];
    // Thumbnails arrive after the rows are drawn, so build() alone does not guarantee this one.
    // Photos are stored under the path of their row.
    ASSERT_TRUE(pump_until([&] { return library->_lib_thumb_photos.count(wide_row) == 1; }));
    const std::string photo = cget(part(wide_row, "thumb.image"), "-image");
    EXPECT_EQ(photo, library->_lib_thumb_photos[wide_row]->name());
    // 1280x720 shrinks by 16 to 80x45, which keeps the proportions.
    EXPECT_EQ(interp.call_int({"image", "width", photo}), 80);
    EXPECT_EQ(interp.call_int({"image", "height", photo}), 45);
    // Once a picture is shown, the card colour replaces the platform colour behind it.
    EXPECT_EQ(cget(part(wide_row, "thumb"), "-bg"), COLORS.bg_card);
    // A request of ours joins the row's or comes after it: once answered, so is the row.
    bool answered = false;
    thumbnails._lib_get_thumbnail(broken, [&](const cv::Mat&) { answered = true; });
    ASSERT_TRUE(pump_until([&] { return answered; }));
    EXPECT_EQ(cget(part(broken_row, "thumb"), "-bg"), "#1AB7EA");
    EXPECT_EQ(cget(part(broken_row, "thumb.image"), "-image"), "");
    EXPECT_EQ(library->_lib_thumb_photos.count(broken_row), 0u);
}

TEST_F(LibraryTest, WithoutACacheFolderEveryRowIsStillDrawn) {
    // A file where the cache folder belongs: the folder cannot be made.
    testkit::write_file(home / "data" / "TarveloPro" / "thumb_cache", "in the way");
    core::HistoryEntry first = entry("first");
    first.thumbnail = "http://thumbs/1.png";
    core::HistoryEntry second = entry("second");
    second.thumbnail = "http://thumbs/2.png";
    history.download_history = {first, second};
    build();
    EXPECT_EQ(titles(), (std::vector<std::string>{"second", "first"}));
    for (const std::string& row : rows()) {
        EXPECT_EQ(cget(part(row, "thumb"), "-bg"), "#1AB7EA");
        EXPECT_EQ(cget(part(row, "text.status"), "-text"),
                  "El archivo ya no est\u00E1 en esta ubicaci\u00F3n");
    }
    core::DownloadResult result;
    result.title = "third";
    result.thumbnail = "http://thumbs/3.png";
    // Adding to the history must also work in this state, not just the first build.
    history._add_to_history(result);
    EXPECT_EQ(titles(), (std::vector<std::string>{"third", "second", "first"}));
}

TEST_F(LibraryTest, AHistoryChangeRedrawsTheList) {
    build();
    core::DownloadResult result;
    result.title = "fresh";
    // No render call follows: the history itself tells the screen to redraw, and the new row takes
    // the place of the empty text.
    history._add_to_history(result);
    EXPECT_EQ(titles(), std::vector<std::string>{"fresh"});
}

// The rows of entries that stay are the same widgets after a change: an addition to a
// full history makes one row and destroys the oldest, a removal destroys one row, and the
// remove buttons of the rows that moved still remove their own entries.
TEST_F(LibraryTest, AddingOrRemovingAnEntryTouchesOnlyItsRow) {
    for (std::size_t i = 0; i < core::HISTORY_FILE_LIMIT; ++i) {
        history.download_history.push_back(entry("e" + std::to_string(i)));
    }
    build();
    const std::vector<std::string> before = library->row_paths();

    core::DownloadResult result;
    result.title = "fresh";
    history._add_to_history(result);
    std::vector<std::string> after = library->row_paths();
    ASSERT_EQ(after.size(), before.size());
    // Paths run oldest first, so dropping e0 at the front and adding the new row at the end shifts
    // the others by one. Equal paths in that overlap show that the remaining rows were kept.
    EXPECT_EQ(std::vector(after.begin(), after.end() - 1),
              std::vector(before.begin() + 1, before.end()));
    EXPECT_FALSE(interp.call_bool({"winfo", "exists", before.front()}));
    EXPECT_EQ(titles().front(), "fresh");
    EXPECT_EQ(titles().back(), "e1");

    // After the shift index 0 is e1, so index 49 is e50.
    const std::string middle = after[49];
    ASSERT_EQ(cget(part(middle, "text.title"), "-text"), "e50");
    invoke(part(middle, "actions.remove"));
    std::vector<std::string> kept = after;
    kept.erase(kept.begin() + 49);
    EXPECT_EQ(library->row_paths(), kept);
    EXPECT_EQ(rows().size(), kept.size());
    // From the top the list reads fresh, e99, e98 and so on, which put e50 at index 50. With e50
    // removed, index 49 is still e51.
    EXPECT_EQ(titles()[49], "e51");

    // The oldest remaining row, e1, is removed next. Two removals from a full history leave two
    // entries fewer than the limit.
    invoke(part(kept.front(), "actions.remove"));
    EXPECT_EQ(history.download_history.front().title, "e2");
    EXPECT_EQ(titles().back(), "e2");
    EXPECT_EQ(history.download_history.size(), core::HISTORY_FILE_LIMIT - 2);
}

// A long list is drawn over a few turns of the loop, newest first; a change meanwhile
// gives the list of the changed history.
TEST_F(LibraryTest, AChangeWhileALongListIsDrawnShowsTheChangedHistory) {
    for (std::size_t i = 0; i < core::HISTORY_FILE_LIMIT; ++i) {
        history.download_history.push_back(entry("e" + std::to_string(i)));
    }
    start_building();
    ASSERT_TRUE(library->drawing());
    // The newest row is already there after the first turn, before the rest of the list is drawn.
    EXPECT_EQ(titles().front(), "e99");
    core::DownloadResult result;
    result.title = "fresh";
    history._add_to_history(result);
    ASSERT_TRUE(pump_until([&] { return !library->drawing(); }));
    const auto shown = titles();
    ASSERT_EQ(shown.size(), core::HISTORY_FILE_LIMIT);
    EXPECT_EQ(shown.front(), "fresh");
    EXPECT_EQ(shown[1], "e99");
    EXPECT_EQ(shown.back(), "e1");
    // Checks the screen's own record as well as the packed widgets: no row of the interrupted
    // drawing may be left in it.
    EXPECT_EQ(library->row_paths().size(), core::HISTORY_FILE_LIMIT);
}

TEST_F(LibraryTest, TheWheelScrollsTheLibraryOnlyWhileItIsShown) {
    // Enough rows to make the content taller than the canvas; otherwise there would be nothing to
    // scroll.
    for (int i = 0; i < 40; ++i) {
        history.download_history.push_back(entry("row " + std::to_string(i)));
    }
    build();
    // The first yview value is the fraction of the content above the visible part, so 0 means
    // scrolled to the top.
    auto top = [&] { return std::stod(interp.call_list({library->_lib_canvas, "yview"})[0]); };
    // Another section's wheel area stops listening: the library still scrolls.
    DownloaderScreen other(host, history);
    const std::string other_section = other._build_downloader_section(".w");
    tk::pump_idle(interp);
    // On X11 Tk reports a wheel step down as button 5.
    interp.call({"event", "generate", library->_lib_canvas, "<Button-5>"});
    EXPECT_GT(top(), 0);
    const double scrolled = top();

    // The library is unpacked but not destroyed, so its canvas can still be asked for its
    // position.
    interp.call({"pack", "forget", section});
    interp.call({"pack", other_section, "-fill", "both", "-expand", 1});
    tk::pump_idle(interp);
    interp.call({"event", "generate", ".w", "<Button-5>"});
    EXPECT_EQ(top(), scrolled);
}

TEST_F(LibraryTest, TheFolderActionShowsAPresentFileInItsFolder) {
    const auto present = home / "present.mp4";
    testkit::write_file(present, "media");
    history.download_history = {entry("here", present)};
    build();
    invoke(part(rows()[0], "actions.folder"));
    EXPECT_TRUE(testkit::wait_until([&] { return !opened_calls().empty(); }));
    const auto calls = opened_calls();
    ASSERT_EQ(calls.size(), 1u);
    // For a file that exists the request goes through gdbus and names the file, unlike the
    // fallback, which opens a plain folder with xdg-open.
    EXPECT_TRUE(calls[0].starts_with("gdbus ")) << calls[0];
    EXPECT_NE(calls[0].find("present.mp4"), std::string::npos) << calls[0];
}

// Holds a thumbnail fetch open while the list is redrawn, then lets it finish. The late answer
// must not touch the destroyed row, but must still reach the row that replaced it.
TEST_F(LibraryTest, AThumbnailArrivingAfterARedrawChangesNothing) {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    bool started = false;
    // The fetch function runs off the test's thread: it announces that it has started, then waits
    // for release. It captures the mutex, condition variable and flags by reference, so they are
    // declared before the cache.
    ThumbnailCache slow(interp.poster(),
                        [&](const std::string&, const std::filesystem::path& target) {
                            std::unique_lock lock(mutex);
                            started = true;
                            released_cv.notify_all();
                            released_cv.wait(lock, [&] { return released; });
                            cv::imwrite(target.string() + ".png", cv::Mat(10, 10, CV_8UC3));
                            std::filesystem::rename(target.string() + ".png", target);
                        });
    core::HistoryEntry e = entry("late");
    e.thumbnail = "http://thumbs/late.png";
    history.download_history = {e};
    LibraryScreen screen(host, history, slow);
    screen._build_library_section(".w");
    {
        std::unique_lock lock(mutex);
        // Redrawing before the fetch has started would not test a late arrival, so the test waits
        // for that point.
        ASSERT_TRUE(released_cv.wait_for(lock, DEADLINE, [&] { return started; }));
    }
    const std::string first_label =
        interp.call_list({"pack", "slaves", screen._lib_inner})[0] + ".inner.thumb.image";
    history.download_history.push_back(entry("newer"));
    screen._render_library_list();  // the row waiting for the picture is gone
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    released_cv.notify_all();
    // Both rows' requests share the fetch and are answered together, the old one first.
    ASSERT_TRUE(pump_until([&] { return !screen._lib_thumb_photos.empty(); }));
    EXPECT_FALSE(interp.call_bool({"winfo", "exists", first_label}));
    // The redrawn row asked again and shares the one fetch: it shows the picture.
    ASSERT_EQ(screen._lib_thumb_photos.size(), 1u);
    // The entry with the picture is the older of the two, so its row is the last one packed.
    const std::string late_row = interp.call_list({"pack", "slaves", screen._lib_inner}).back();
    EXPECT_EQ(cget(late_row + ".inner.thumb.image", "-image"),
              screen._lib_thumb_photos.at(late_row)->name());
}

}  // namespace
}  // namespace tarvelo::gui::testing
