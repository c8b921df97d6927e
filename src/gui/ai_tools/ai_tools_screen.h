#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/ai_tools/ai_services.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen.h"
#include "gui/frame/screen_host.h"
#include "gui/kit/widget_kit.h"
#include "tk/var.h"

// The AI tools section: a card with a sub-sidebar of five sub-tools on the left and the
// sub-tool shown on the right.
//
// Plugging in a sub-tool: a sub-tool is a Screen (same contract as a section: build()
// makes its frame inside the sub-tool area and returns it unpacked; shown and hidden
// follow the switching, also when the whole section is hidden or shown again; busy and
// stop feed the window's close question and exit). Its slot is one row of
// ai_sub_tools() in gui/ai_tools/ai_sub_tools.cpp; to plug in, replace the row's
// title-only factory with one that makes your screen, e.g.
//     {"tts", "tts", "ai_tts", "ai_tts_desc",
//      [&app](AiToolsScreen& section) { return std::make_unique<TtsScreen>(section); }},
// A sub-tool reaches the window's services through section.host(), the optional-module
// check through section._check_dep(), the folder chooser through
// section._ai_browse_folder(), and speech through section.services().
//
// Lifetime: every sub-tool is made (its factory runs) when the section is made, while
// the window is being built, so work that must run without the screen (a timer) can
// start in its constructor; its widgets are built the first time it is shown, which
// keeps the window's start quick. Tk thread only.
namespace tarvelo::gui {

class AiToolsScreen;

// One sub-tool: its row in the sub-sidebar and the screen that row shows.
struct SubToolEntry {
    std::string key;       // "transcriber", "tts", "translator", "telegram", "scheduler"
    std::string icon;      // icon name, drawn in the "dark" variant at 22 px
    std::string name_key;  // text keys of the row's two lines
    std::string desc_key;
    std::function<std::unique_ptr<Screen>(AiToolsScreen& section)> factory;
};

class TarveloApp;

// The five sub-tools of the program, in sidebar order.
std::vector<SubToolEntry> ai_sub_tools(TarveloApp& app);

// The widgets of one sub-sidebar row.
struct SubButton {
    std::string item;
    std::string row;
    std::string name_lbl;
    std::string desc_lbl;
    std::optional<std::string> icn_lbl;  // none when the icon did not load
    std::string text_col;
    PhotoPtr icon;
};

class AiToolsScreen : public Screen {
  public:
    AiToolsScreen(ScreenHost& host, AiServices services, std::vector<SubToolEntry> sub_tools);
    ~AiToolsScreen() override;

    std::string build(const std::string& parent) override { return _build_aitools_section(parent); }
    void shown() override;
    void hidden() override;
    // The sub-tools' running work, joined ("transcription, recording").
    std::optional<std::string> busy() const override;
    void stop() override;

    // The section frame, unpacked; its content is built when it is first shown.
    std::string _build_aitools_section(const std::string& parent);
    // Shows the sub-tool `name` and highlights its row; the sub-tool shown already
    // changes nothing. Builds the section's content, and the sub-tool, when needed.
    void _ai_show_subtool(const std::string& name);

    // Whether the optional module `name` can be used: the probe's answer, false for a
    // module without a probe. A probe's own failure is thrown on to the caller.
    bool _check_dep(std::string_view name) const;
    // Asks for a folder; a chosen one replaces the value of `var`, a cancel keeps it.
    void _ai_browse_folder(tk::Var& var);

    ScreenHost& host() noexcept { return _host; }
    AiServices& services() noexcept { return _services; }
    // The sub-tool screen of `key` when it is of type S; null otherwise.
    template <typename S>
    S* sub_tool(std::string_view key) const {
        for (std::size_t i = 0; i < _entries.size(); ++i) {
            if (_entries[i].key == key) {
                return dynamic_cast<S*>(_sub_tools[i].get());
            }
        }
        return nullptr;
    }

    // What the switching works on, by sub-tool key.
    const std::map<std::string, SubButton>& _ai_sub_buttons() const noexcept {
        return _sub_buttons;
    }
    const std::map<std::string, std::string>& _ai_sub_frames() const noexcept {
        return _sub_frames;
    }
    const std::optional<std::string>& _ai_current_sub() const noexcept { return _current_sub; }
    const std::string& section() const noexcept { return _section; }
    const std::string& sub_area() const noexcept { return _sub_area; }

  private:
    void build_content();
    void build_header();
    void build_sub_sidebar(const std::string& card);
    void build_row(const std::string& sidebar, const SubToolEntry& entry);
    std::string frame_of(std::size_t index);
    void restyle_rows(const std::string& name);
    Screen* current_screen() const;

    ScreenHost& _host;
    tk::Interp& _interp;
    AiServices _services;
    const std::vector<SubToolEntry> _entries;
    std::vector<std::unique_ptr<Screen>> _sub_tools;
    std::string _section;
    std::string _sub_area;
    bool _content_built = false;
    bool _section_shown = false;
    std::map<std::string, SubButton> _sub_buttons;
    std::map<std::string, std::string> _sub_frames;
    std::optional<std::string> _current_sub;
    PhotoPtr _title_icon;
};

}  // namespace tarvelo::gui
