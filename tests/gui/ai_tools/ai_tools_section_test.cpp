/*
 * Tests the AI tools section itself, with probes as its sub-tools: switching by click, row looks,
 * texts per language, lazy building, and the forwarding of busy and stop. SectionTest compares the
 * section's own record of the current sub-tool with what Tk has packed and coloured, so that a
 * switch done by halves fails. The order of calls is checked through the log which the probes
 * write and which the tests clear just before the part they examine.
 */
#include "gui/ai_tools/ai_tools_fixture.h"

#include <gmock/gmock.h>

#include <stdexcept>

namespace tarvelo::gui::testing {
namespace {

using ::testing::ElementsAre;

// In the order of probe_rows; the first key is the sub-tool that a new section shows.
const std::vector<std::string> KEYS = {"transcriber", "tts", "translator", "telegram", "scheduler"};

class SectionTest : public AiToolsTest {
  protected:
    // The key whose frame is packed in the sub-tool area, or "" when none or several are.
    std::string packed_key() {
        // The whole list of packed children is compared with a list of one frame, so two frames
        // packed at once match no key and give "".
        const auto slaves = interp.call_list({"pack", "slaves", section->sub_area()});
        for (const auto& [key, frame] : section->_ai_sub_frames()) {
            if (slaves == std::vector<std::string>{frame}) {
                return key;
            }
        }
        return "";
    }

    // Whether every widget of the row looks as the row of the shown sub-tool does, or
    // as an inactive row does.
    void expect_row(const std::string& key, bool active) {
        SCOPED_TRACE(key + (active ? " active" : " inactive"));
        const SubButton& button = section->_ai_sub_buttons().at(key);
        std::vector<std::string> widgets = {button.item, button.row, button.name_lbl,
                                            button.desc_lbl, button.text_col};
        // The icon label exists only when the icon files were copied before the section was made.
        if (button.icn_lbl) {
            widgets.push_back(*button.icn_lbl);
        }
        for (const std::string& widget : widgets) {
            EXPECT_EQ(cget(widget, "-bg"), active ? "#ffffff" : "#f0f2f5") << widget;
        }
        EXPECT_EQ(cget(button.item, "-highlightthickness"), active ? "2" : "0");
        // The border colour is left unchecked on an inactive row, where a thickness of 0 draws no
        // border.
        if (active) {
            EXPECT_EQ(cget(button.item, "-highlightbackground"), COLORS.accent);
        }
    }

    void expect_shown(const std::string& key) {
        EXPECT_EQ(section->_ai_current_sub(), key);
        EXPECT_EQ(packed_key(), key);
        // Goes through the other rows too, so that a row left highlighted after a switch is
        // caught.
        for (const std::string& other : KEYS) {
            expect_row(other, other == key);
        }
    }

    std::vector<std::string> log;
};

TEST_F(SectionTest, AClickAnywhereOnARowShowsItsSubTool) {
    copy_icons();
    make_section(probe_rows(log));
    expect_shown("transcriber");

    // A missing icon label turns into an empty path here, which the check in the loop reports by
    // part name before anything is clicked.
    const auto parts = [](const SubButton& button) {
        return std::vector<std::pair<std::string, std::string>>{
            {"free edge", button.item},
            {"row", button.row},
            {"name", button.name_lbl},
            {"description", button.desc_lbl},
            {"icon", button.icn_lbl.value_or("")}};
    };
    for (std::size_t k = 0; k < KEYS.size(); ++k) {
        for (const auto& [part, widget] : parts(section->_ai_sub_buttons().at(KEYS[k]))) {
            SCOPED_TRACE(KEYS[k] + " " + part);
            ASSERT_FALSE(widget.empty());
            // Start from another sub-tool, so each click has something to change.
            section->_ai_show_subtool(KEYS[(k + 1) % KEYS.size()]);
            click(widget);
            expect_shown(KEYS[k]);
        }
    }
}

TEST_F(SectionTest, AClickOnTheShownSubToolChangesNothing) {
    make_section(probe_rows(log));
    section->_ai_show_subtool("translator");
    const SubButton& row = section->_ai_sub_buttons().at("translator");
    // A marker colour that the section never uses: repainting the rows would overwrite it, so its
    // survival shows that the click repainted nothing.
    interp.call({row.name_lbl, "configure", "-bg", "#123456"});
    // A copy, since the log itself would grow with the calls being looked for.
    const auto calls = log;
    click(row.desc_lbl);
    EXPECT_EQ(cget(row.name_lbl, "-bg"), "#123456");
    EXPECT_EQ(log, calls);
    EXPECT_EQ(packed_key(), "translator");
}

TEST_F(SectionTest, WithoutIconsTheRowsStillSwitch) {
    make_section(probe_rows(log));
    const std::string header = section->section() + ".header";
    // copy_icons was not called, so the header holds its title and no icon.
    EXPECT_THAT(interp.call_list({"pack", "slaves", header}), ElementsAre(header + ".title"));
    for (const std::string& key : KEYS) {
        EXPECT_FALSE(section->_ai_sub_buttons().at(key).icn_lbl) << key;
    }
    click(section->_ai_sub_buttons().at("scheduler").name_lbl);
    expect_shown("scheduler");
}

TEST_F(SectionTest, TheTextsFollowTheLanguageWithSpanishForTheOthers) {
    struct Case {
        std::string lang;
        std::string title, caption, first_name, last_desc;
    };
    // "de" stands for a language without texts of its own here and gets the Spanish ones; "en"
    // gets English.
    const Case cases[] = {
        {"de", "Herramientas IA", "HERRAMIENTAS", "Transcripci\u00F3n",
         "Descargas autom\u00E1ticas por horario"},
        {"en", "AI Tools", "TOOLS", "Transcription", "Automatic downloads by schedule"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        translator.set_lang(c.lang);
        // The language is set before this, and a new section replaces the last round's, so the
        // labels are made afresh for the case.
        make_section(probe_rows(log));
        const std::string card = section->section() + ".card";
        EXPECT_EQ(cget(section->section() + ".header.title", "-text"), c.title);
        EXPECT_EQ(cget(card + ".sub.caption", "-text"), c.caption);
        EXPECT_EQ(cget(section->_ai_sub_buttons().at("transcriber").name_lbl, "-text"),
                  c.first_name);
        EXPECT_EQ(cget(section->_ai_sub_buttons().at("scheduler").desc_lbl, "-text"), c.last_desc);
        // Narrow in every language: a long description wraps instead.
        EXPECT_EQ(interp.call_int({"winfo", "width", card + ".sub"}), 170);
    }
}

TEST_F(SectionTest, SubToolsAreBuiltWhenFirstShownAndFollowTheSection) {
    // Done by hand because make_section also calls shown(), and the point here is that build()
    // alone builds no sub-tool.
    section = std::make_unique<AiToolsScreen>(host, AiServices{}, probe_rows(log));
    interp.call({"pack", section->build(".w"), "-fill", "both", "-expand", 1});
    EXPECT_TRUE(log.empty());

    section->shown();
    EXPECT_THAT(log, ElementsAre("transcriber:build", "transcriber:shown"));
    log.clear();
    section->_ai_show_subtool("tts");
    section->hidden();
    section->shown();
    section->_ai_show_subtool("transcriber");
    // Switching to tts builds it before transcriber is hidden, then shows it. The next two entries
    // are the section's own hidden() and shown(), passed to the current sub-tool. The return to
    // transcriber has no build entry, because its frame is kept from the first time.
    EXPECT_THAT(log, ElementsAre("tts:build", "transcriber:hidden", "tts:shown", "tts:hidden",
                                 "tts:shown", "tts:hidden", "transcriber:shown"));
}

TEST_F(SectionTest, BusyAndStopCoverEverySubTool) {
    make_section(probe_rows(log));
    EXPECT_EQ(section->busy(), std::nullopt);
    section->sub_tool<ProbeSubTool>("transcriber")->busy_with = "transcription";
    // The scheduler was never shown, so its widgets are not built, yet its object exists and
    // counts towards busy(). The texts are joined with a comma in row order.
    section->sub_tool<ProbeSubTool>("scheduler")->busy_with = "2 scheduled downloads";
    EXPECT_EQ(section->busy(), "transcription, 2 scheduled downloads");
    log.clear();
    section->stop();
    // Idle and never shown sub-tools get the stop as well, in row order.
    EXPECT_THAT(log, ElementsAre("transcriber:stop", "tts:stop", "translator:stop", "telegram:stop",
                                 "scheduler:stop"));
}

TEST_F(SectionTest, TheModuleCheckKeepsItsThreeOutcomes) {
    AiServices services;
    services.probes["faster_whisper"] = [] { return false; };
    // The return type is spelled out because a body that only throws would be deduced as void.
    services.probes["telegram"] = []() -> bool { throw std::runtime_error("broken module"); };
    make_section(probe_rows(log), services);
    // No probe was set for edge_tts or no_such_module, so these two go through the section's own
    // answer: true for the first and false for the second. A probe that throws is not turned into
    // false; its exception reaches the caller.
    EXPECT_TRUE(section->_check_dep("edge_tts"));
    EXPECT_FALSE(section->_check_dep("faster_whisper"));
    EXPECT_FALSE(section->_check_dep("no_such_module"));
    EXPECT_THROW(section->_check_dep("telegram"), std::runtime_error);
}

TEST_F(SectionTest, TheFolderChoiceReplacesTheVariableUnlessCancelled) {
    make_section(probe_rows(log));
    tk::Var folder(interp, "/start");
    // No value plays the part of a cancelled dialog.
    dialogs.answer_directory(std::nullopt);
    section->_ai_browse_folder(folder);
    EXPECT_EQ(folder.get(), "/start");
    dialogs.answer_directory("/chosen folder");
    section->_ai_browse_folder(folder);
    EXPECT_EQ(folder.get(), "/chosen folder");
    EXPECT_EQ(dialogs.calls().back().title, "");
    // The dialog gets no starting folder, although the variable held "/start" when it was opened.
    EXPECT_EQ(dialogs.calls().back().initial_dir, "");
}

}  // namespace
}  // namespace tarvelo::gui::testing
