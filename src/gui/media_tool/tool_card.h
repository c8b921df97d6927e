#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gui/frame/screen_host.h"
#include "gui/kit/widget_kit.h"
#include "tk/var.h"

// The layout the converter and the GIF maker share: a header over one flat card with a
// file row, an info line, the tool's options, an output folder, a start button with its
// progress label, and a progress bar shown only while a run goes. Tk thread only.
namespace tarvelo::gui {

struct ToolCard {
    std::string section;  // the outer frame, unpacked
    std::string body;     // where the rows go, one under the other
};

// The outer frame in `parent`, the header (icon `icon` when there is one, and `title`)
// and the empty card.
ToolCard build_tool_card(ScreenHost& host, const std::string& parent, std::string_view name,
                         std::string_view icon, const std::string& title);

// A caption with ":" after `text`, packed at the left of its own line.
void tool_caption(ScreenHost& host, const std::string& path, const std::string& parent,
                  const std::string& text, int size, std::string_view color);

// The read-only field of the chosen file and the button that chooses it.
void build_file_row(ScreenHost& host, const std::string& body, const tk::Var& file,
                    const std::string& button_text, std::function<void()> choose);

// The line under the file row that a probe fills.
void build_info_line(ScreenHost& host, const std::string& body, const tk::Var& info);

// The output folder's caption, read-only field and browse button.
void build_folder_block(ScreenHost& host, const std::string& body, const std::string& caption,
                        const tk::Var& folder, std::function<void()> browse);

// The start button, the progress label beside it and the hidden bar under them.
struct ToolAction {
    std::shared_ptr<RoundButton> button;
    std::string bar;
};
ToolAction build_action_row(ScreenHost& host, const std::string& body, const std::string& text,
                            std::function<void()> start, const tk::Var& progress);

// Disables the button and shows the bar: at 0 of 100, or moving when `determinate` is
// false.
void show_run_started(tk::Interp& interp, const ToolAction& action, bool determinate);
// Turns a moving bar into a determinate one at 0.
void show_bar_determinate(tk::Interp& interp, const ToolAction& action);
// Enables the button and hides the bar.
void show_run_ended(tk::Interp& interp, const ToolAction& action);

// The label after a failure: the tool's error text, ": " and the message's first 80
// characters.
std::string failure_label(const std::string& error_text, std::string_view message);

// Asks the folder dialog; a chosen folder goes into `folder`, a cancel changes nothing.
void choose_output_folder(ScreenHost& host, const std::string& title, tk::Var& folder);

// Shows a finished output selected in the file manager; a failure to do so is ignored.
void reveal_output(const std::filesystem::path& file);

}  // namespace tarvelo::gui
