/*
 * Checks how the link entry and the section around it behave before a download starts: the
 * platform pills, the placeholder, the platform label, pasting and scrolling. The tests send Tk
 * events to the real widgets and read the result back from Tk. Typing or pasting leads to the
 * platform label, and a placeholder has to count as no link in whatever language it was written.
 * The scrolling tests first set the window's height in relation to the height the content asks
 * for.
 */
#include "gui/downloader/downloader_fixture.h"
#include "tk/clipboard.h"
#include "tk/font.h"

namespace tarvelo::gui::testing {
namespace {

using SectionTest = DownloaderTest;

const std::string PLACEHOLDER_ES = "Pega el enlace del video aqu\u00ED...";

TEST_F(SectionTest, ThePlatformPillsFormTwoRows) {
    // The pills are reached by their place in the layout: the label's parent is the card, the
    // first widget packed in the card is the block, and each widget packed in the block is a row.
    const std::string card = interp.call({"winfo", "parent", slot().platform_label});
    const std::string block = interp.call_list({"pack", "slaves", card}).at(0);
    std::vector<std::vector<std::string>> rows;
    for (const std::string& row : interp.call_list({"pack", "slaves", block})) {
        rows.emplace_back();
        for (const std::string& pill : interp.call_list({"pack", "slaves", row})) {
            rows.back().push_back(cget(pill, "-text"));
        }
    }
    const std::vector<std::vector<std::string>> expected = {
        {"  YouTube  ", "  TikTok  ", "  Instagram  ", "  Twitter / X  ", "  Facebook  "},
        {"  Vimeo  ", "  Twitch  ", "  Dailymotion  "}};
    EXPECT_EQ(rows, expected);
}

TEST_F(SectionTest, FocusTakesAndRestoresThePlaceholder) {
    const std::string entry = slot().url_entry;
    interp.call({"event", "generate", entry, "<FocusIn>"});
    EXPECT_EQ(entry_text(), "");
    EXPECT_EQ(cget(entry, "-fg"), COLORS.text);
    // Blanks count as an empty entry, so losing the focus brings the placeholder back.
    type_link("   ");
    interp.call({"event", "generate", entry, "<FocusOut>"});
    EXPECT_EQ(entry_text(), PLACEHOLDER_ES);
    EXPECT_EQ(cget(entry, "-fg"), COLORS.text_muted);

    type_link("https://vimeo.com/1");
    // The entry is still muted from the step before. The test sets the normal colour itself, so
    // that the last check shows whether the two focus events leave both text and colour alone.
    interp.call({entry, "configure", "-fg", COLORS.text});
    interp.call({"event", "generate", entry, "<FocusIn>"});
    interp.call({"event", "generate", entry, "<FocusOut>"});
    EXPECT_EQ(entry_text(), "https://vimeo.com/1");
    EXPECT_EQ(cget(entry, "-fg"), COLORS.text);
}

TEST_F(SectionTest, TheBuiltPlaceholderStaysNoLinkAfterALanguageChange) {
    // The entry was built with the Spanish placeholder. After the change it must still be
    // recognised as one, while the refusal already speaks English.
    translator.set_lang("en");
    click(slot().download_btn->path());
    EXPECT_EQ(status, (std::pair<std::string, std::string>{"Please enter a valid URL.", "error"}));
    EXPECT_TRUE(screen->queue()._dl_queue_entries().empty());
    // A key release runs the platform detection, which must find nothing in the placeholder.
    key(slot().url_entry, "<KeyRelease>");
    EXPECT_EQ(cget(slot().platform_label, "-text"), "");
    interp.call({"event", "generate", slot().url_entry, "<FocusIn>"});
    EXPECT_EQ(entry_text(), "");

    // A placeholder shown later speaks the new language, and still counts as no link
    // after the language changes again.
    interp.call({"event", "generate", slot().url_entry, "<FocusOut>"});
    EXPECT_EQ(entry_text(), "Paste the video link here...");
    EXPECT_EQ(cget(slot().url_entry, "-fg"), COLORS.text_muted);
    translator.set_lang("es");
    click(slot().download_btn->path());
    EXPECT_EQ(status, (std::pair<std::string, std::string>{"Por favor ingresa una URL v\u00E1lida.",
                                                           "error"}));
    EXPECT_TRUE(screen->queue()._dl_queue_entries().empty());
    interp.call({"event", "generate", slot().url_entry, "<FocusIn>"});
    EXPECT_EQ(entry_text(), "");
}

struct Typed {
    std::string link;
    std::string label;
    std::string color;
};

TEST_F(SectionTest, TypingNamesThePlatformInItsColour) {
    // The rows follow each other in the same entry. "hello" comes after a recognised link, so it
    // shows that unknown text clears the label and also sets its colour back to muted. The
    // upper-case link shows that letter case does not matter.
    const Typed cases[] = {
        {"https://www.youtube.com/watch?v=1", "YouTube detectado", "#FF0000"},
        {"HTTPS://WWW.TIKTOK.COM/@a/video/1", "TikTok detectado", "#00F2EA"},
        {"hello", "", std::string(COLORS.text_muted)},
        {"https://dai.ly/x8", "Dailymotion detectado", "#0066DC"},
    };
    for (const Typed& typed : cases) {
        SCOPED_TRACE(typed.link);
        type_link(typed.link);
        key(slot().url_entry, "<KeyRelease>");
        EXPECT_EQ(cget(slot().platform_label, "-text"), typed.label);
        EXPECT_EQ(cget(slot().platform_label, "-fg"), typed.color);
    }
    // Deleting the link clears the text and keeps the colour.
    type_link("https://vimeo.com/5");
    key(slot().url_entry, "<KeyRelease>");
    type_link("");
    key(slot().url_entry, "<KeyRelease>");
    EXPECT_EQ(cget(slot().platform_label, "-text"), "");
    EXPECT_EQ(cget(slot().platform_label, "-fg"), "#1AB7EA");
}

TEST_F(SectionTest, PasteReplacesTheEntryWithTheClipboardAsItIs) {
    // The paste button is found by its place: it is the second widget packed beside the download
    // button.
    const std::string paste_btn = interp.call_list(
        {"pack", "slaves", interp.call({"winfo", "parent", slot().download_btn->path()})})[1];
    // With nothing on the clipboard a paste leaves the placeholder where it is.
    interp.call({"clipboard", "clear"});
    click(paste_btn);
    EXPECT_EQ(entry_text(), PLACEHOLDER_ES);

    tk::clipboard_set(interp, " https://youtu.be/abc \n");
    click(paste_btn);
    // The blank and the newline stay in the entry, yet the platform is still recognised.
    EXPECT_EQ(entry_text(), " https://youtu.be/abc \n");
    EXPECT_EQ(cget(slot().url_entry, "-fg"), COLORS.text);
    EXPECT_EQ(cget(slot().platform_label, "-text"), "YouTube detectado");
}

class ScrollTest : public SectionTest {
  protected:
    // Gives the canvas `height` pixels and waits for the layout to settle.
    void canvas_height(int height) {
        interp.call({"wm", "geometry", ".w", "980x" + std::to_string(height) + "+0+0"});
        // The canvas is as high as the window, so once it reports the requested height the new
        // geometry has arrived.
        ASSERT_TRUE(pump_until([&] {
            return interp.call_int({"winfo", "height", screen->_dl_section_canvas()}) == height;
        }));
        tk::pump_idle(interp);
    }
    // The requested height depends on the content alone, not on how much of it the canvas
    // currently shows.
    int content_height() {
        const std::string main =
            interp.call_list({"winfo", "children", screen->_dl_section_canvas()})[0];
        return static_cast<int>(interp.call_int({"winfo", "reqheight", main}));
    }
    std::string scrollbar() { return section + ".scroll"; }
    // Tk answers yview with two fractions, the top and bottom of the visible part. The first is 0
    // when the view is at the very top.
    double top() { return std::stod(interp.call_list({screen->_dl_section_canvas(), "yview"})[0]); }
};

TEST_F(ScrollTest, TheScrollBarShowsOnlyWhileTheContentOverflows) {
    const int content = content_height();
    // Up to two pixels of overflow are tolerated. With content 500 pixels high, a canvas of 498
    // shows no bar and one of 497 does.
    canvas_height(content - 2);
    EXPECT_FALSE(mapped(scrollbar()));
    canvas_height(content - 3);
    EXPECT_TRUE(mapped(scrollbar()));
    // The content frame spans the canvas, which the bar narrows.
    const std::string main =
        interp.call_list({"winfo", "children", screen->_dl_section_canvas()})[0];
    EXPECT_EQ(interp.call_int({"winfo", "width", main}),
              interp.call_int({"winfo", "width", screen->_dl_section_canvas()}));
    // The window is 980 wide, and the bar takes its width from the canvas.
    EXPECT_LT(interp.call_int({"winfo", "width", screen->_dl_section_canvas()}), 980);

    // Tk stops at the last full view, so the top fraction ends above 0 but below 1.
    interp.call({screen->_dl_section_canvas(), "yview", "moveto", 1});
    EXPECT_GT(top(), 0);
    // Once everything fits, the view must also return to the top, or the content would stay
    // shifted with no bar to move it back.
    canvas_height(content + 40);
    EXPECT_FALSE(mapped(scrollbar()));
    EXPECT_EQ(top(), 0);
}

TEST_F(ScrollTest, TheWheelScrollsTheSectionOnlyWhileItIsShown) {
    // At half the content's height there is plenty to scroll in both directions.
    canvas_height(content_height() / 2);
    const std::string canvas = screen->_dl_section_canvas();
    // A positive delta means up, and the view is already at the top.
    interp.call({"event", "generate", canvas, "<MouseWheel>", "-delta", 60});
    EXPECT_EQ(top(), 0);
    // One wheel notch is 120, so this is two notches down. Button-4 and Button-5 below are how X11
    // reports the wheel going up and down.
    interp.call({"event", "generate", canvas, "<MouseWheel>", "-delta", -240});
    const double two_down = top();
    EXPECT_GT(two_down, 0);
    interp.call({"event", "generate", canvas, "<Button-4>"});
    const double one_up = top();
    EXPECT_LT(one_up, two_down);
    interp.call({"event", "generate", canvas, "<Button-5>"});
    const double one_down = top();
    EXPECT_GT(one_down, one_up);

    // The hidden canvas still exists and can be asked for its position, which a wheel turn over
    // the window must no longer change.
    interp.call({"pack", "forget", section});
    tk::pump_idle(interp);
    interp.call({"event", "generate", ".w", "<MouseWheel>", "-delta", -120});
    EXPECT_EQ(top(), one_down);
}

}  // namespace
}  // namespace tarvelo::gui::testing
