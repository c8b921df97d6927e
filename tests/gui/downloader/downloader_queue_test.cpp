/*
 * Covers the cards of the download queue: adding them, partial updates, completion and the
 * shortening of titles. Cards are addressed by the index that adding returned, and the tests read
 * the labels, colours and packing order back from Tk. Titles are cut in two ways: by a character
 * count while the label has no width, and by measured text width once it is laid out.
 */
#include "gui/downloader/downloader_fixture.h"
#include "tk/font.h"

namespace tarvelo::gui::testing {
namespace {

using QueueTest = DownloaderTest;

// One character but three bytes in UTF-8, which matters where a title's end is cut off by size.
const std::string ELLIPSIS = "\u2026";

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Up to 46 characters stay whole; longer titles keep 45 plus the ellipsis, again 46 in all. In the
// third case the first 45 characters are 40 letters and 5 blanks, and the blanks go before the
// ellipsis is added. The "ñ" case has 47 characters in 94 bytes, so a cut by bytes would give a
// different result.
TEST(TruncateTitle, CutsByCharactersAndDropsTrailingBlanks) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string a45 = repeat("a", 45);
    const Case cases[] = {
        {repeat("a", 46), repeat("a", 46)},
        {repeat("a", 47), a45 + ELLIPSIS},
        {repeat("a", 40) + "     " + "bbbbb", repeat("a", 40) + ELLIPSIS},
        {repeat("\u00F1", 47), repeat("\u00F1", 45) + ELLIPSIS},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DownloadQueue::_truncate_title(c.text), c.expected);
    }
}

TEST_F(QueueTest, CardsTakeTheNextIndexAndHideThePlaceholderForGood) {
    DownloadQueue& queue = screen->queue();
    bool cancelled = false;
    EXPECT_EQ(queue._dl_queue_add("", "https://vimeo.com/1", "", [&] { cancelled = true; }), 0);
    EXPECT_EQ(queue._dl_queue_add("Title", "https://vimeo.com/2", "MP3 192 kbps"), 1);
    EXPECT_EQ(queue._dl_queue_add("Third", "https://vimeo.com/3", "WAV"), 2);
    tk::pump_idle(interp);
    const std::string queue_inner = interp.call({"winfo", "parent", card(0).card});
    const auto shown = interp.call_list({"pack", "slaves", queue_inner});
    // An exact match of the packed children shows two things: the cards stand in the order they
    // were added, and the placeholder is no longer among them.
    EXPECT_EQ(shown, (std::vector<std::string>{card(0).card, card(1).card, card(2).card}));

    // No title: the link shows; no format label: no format line.
    EXPECT_EQ(card_title(0), "https://vimeo.com/1");
    // The lines of a card sit in a column two levels above the title label. It holds two children
    // without a format line and three with one.
    const std::string column0 =
        interp.call({"winfo", "parent", interp.call({"winfo", "parent", card(0).title_lbl})});
    const std::string column1 =
        interp.call({"winfo", "parent", interp.call({"winfo", "parent", card(1).title_lbl})});
    EXPECT_EQ(interp.call_list({"pack", "slaves", column0}).size(), 2u);
    EXPECT_EQ(interp.call_list({"pack", "slaves", column1}).size(), 3u);
    EXPECT_EQ(card_status(1), "Descargando...");
    EXPECT_EQ(cget(card(1).status_lbl, "-fg"), COLORS.accent);

    click(card(1).cancel_btn);  // no action: nothing happens
    click(card(0).cancel_btn);
    EXPECT_TRUE(cancelled);
}

TEST_F(QueueTest, UpdatesChangeOnlyWhatTheyName) {
    DownloadQueue& queue = screen->queue();
    queue._dl_queue_add("Title", "https://vimeo.com/1", "MP4 360p");
    queue._dl_queue_update(
        0,
        {.status = "Descargando 40%", .color = "#123456", .progress = 40.0, .speed = "1.0MiB/s"});
    // With a single card, -1 and 1 both lie outside the queue and must be ignored without an
    // error.
    queue._dl_queue_update(-1, {.status = "never"});
    queue._dl_queue_update(1, {.status = "never"});
    EXPECT_EQ(card_status(0), "Descargando 40%");
    EXPECT_EQ(cget(card(0).status_lbl, "-fg"), "#123456");
    EXPECT_EQ(cget(card(0).speed_lbl, "-text"), "1.0MiB/s");

    // An empty status or title counts as not given, unlike an empty speed, which clears its label
    // below.
    queue._dl_queue_update(0, {.status = "", .title = ""});
    EXPECT_EQ(card_status(0), "Descargando 40%");
    EXPECT_EQ(card_title(0), "Title");
    // A status without a colour goes back to the muted one and does not keep "#123456". A progress
    // of 0.0 is a given value and moves the bar back.
    queue._dl_queue_update(0, {.status = "Paused", .progress = 0.0, .speed = ""});
    EXPECT_EQ(cget(card(0).status_lbl, "-fg"), COLORS.text_muted);
    EXPECT_DOUBLE_EQ(interp.call_double({card(0).progress, "cget", "-value"}), 0);
    EXPECT_EQ(cget(card(0).speed_lbl, "-text"), "");
}

TEST_F(QueueTest, CompletionShowsTheOutcome) {
    DownloadQueue& queue = screen->queue();
    for (int i = 0; i < 3; ++i) {
        queue._dl_queue_add("", "https://vimeo.com/" + std::to_string(i), "");
    }
    queue._dl_queue_complete(0, true, std::nullopt, "");
    queue._dl_queue_complete(1, true, std::string("Final title"), "5.0 MB - MP4 720p HD");
    // A failed card shows only the error text; the detail "5.0 MB" is left out.
    queue._dl_queue_complete(2, false, std::nullopt, "5.0 MB");
    // Only indexes 0 to 2 exist, so this completion has to pass without effect.
    queue._dl_queue_complete(3, false);
    EXPECT_EQ(card_status(0), "Completado \u2713");
    EXPECT_EQ(card_status(1), "Completado \u2713  5.0 MB - MP4 720p HD");
    EXPECT_EQ(card_title(1), "Final title");
    EXPECT_EQ(cget(card(1).num_badge, "-bg"), COLORS.success);
    EXPECT_EQ(cget(card(1).num_badge, "-text"), "\u25B6");
    EXPECT_EQ(card_status(2), "Error \u2717");
    EXPECT_EQ(cget(card(2).status_lbl, "-fg"), COLORS.error);
    EXPECT_EQ(cget(card(2).num_badge, "-bg"), COLORS.error);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(mapped(card(i).progress));
        EXPECT_FALSE(mapped(card(i).speed_lbl));
        EXPECT_FALSE(mapped(card(i).cancel_btn));
    }
    // A later completion of the same card applies again.
    queue._dl_queue_complete(2, true);
    EXPECT_EQ(card_status(2), "Completado \u2713");
}

TEST_F(QueueTest, TitlesFitTheirLabelsWidth) {
    DownloadQueue& queue = screen->queue();
    const std::string long_title = repeat("Wide words ", 12);  // far more than 46 characters
    queue._dl_queue_add(long_title, "https://vimeo.com/1", "");
    tk::pump_idle(interp);
    // Wide enough for a title of 60 characters: shown whole, beyond the coarse cut.
    const std::string sixty = repeat("abcdef", 10);
    // Sixty characters exceed the limit of 46, so seeing the whole title proves that a label with
    // a known width is judged by measurement.
    queue._dl_queue_update(0, {.title = sixty});
    EXPECT_EQ(card_title(0), sixty);

    queue._dl_queue_update(0, {.title = long_title});
    interp.call({"wm", "geometry", ".w", "520x720+0+0"});
    // The new size takes effect in the window system's own time; measuring earlier could still use
    // the old width.
    ASSERT_TRUE(pump_until([&] { return interp.call_int({"winfo", "width", ".w"}) == 520; }));
    tk::pump_idle(interp);
    const std::string shown = card_title(0);
    ASSERT_TRUE(shown.ends_with(ELLIPSIS)) << shown;
    const std::string kept = shown.substr(0, shown.size() - ELLIPSIS.size());
    EXPECT_TRUE(long_title.starts_with(kept));
    EXPECT_NE(kept.back(), ' ');
    // Has to match the title label's font, or the measured widths would say nothing about what
    // fits.
    const tk::Word font = kit.fonts().word({std::string(UI_FAMILY), 10, {"bold"}});
    const int width = static_cast<int>(interp.call_int({"winfo", "width", card(0).title_lbl}));
    EXPECT_LE(tk::font_measure(interp, font, shown), width);
    // The cut must be as long as possible: the shown text fits, and one more character before the
    // ellipsis does not. The title is plain ASCII, so one byte is one character.
    const std::string one_more = long_title.substr(0, kept.size() + 1) + ELLIPSIS;
    EXPECT_GT(tk::font_measure(interp, font, one_more), width);
}

// The parent frame is never packed, so the label gets no usable width and the count decides: 60
// characters become 45 plus the ellipsis. A separate queue is used because the screen's own one is
// already on display.
TEST_F(QueueTest, ATitleNotLaidOutYetKeepsTheCoarseCut) {
    interp.call({"frame", ".w.never_shown"});
    DownloadQueue queue(interp, kit);
    queue._build_dl_queue_panel(".w.never_shown");
    queue._dl_queue_add(repeat("x", 60), "https://vimeo.com/1", "");
    tk::pump_idle(interp);
    EXPECT_EQ(cget(queue._dl_queue_entries().at(0).title_lbl, "-text"), repeat("x", 45) + ELLIPSIS);
}

}  // namespace
}  // namespace tarvelo::gui::testing
