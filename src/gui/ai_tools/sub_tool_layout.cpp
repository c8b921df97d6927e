/*
 * Builds the widgets that sub-tools have in common, so that they share one look: frame, title,
 * caption, entries, drop-down column, folder block and progress bar. The functions keep no state;
 * they send commands to the interpreter of the given host and mostly hand back widget paths for
 * later calls. Some pack what they make and others leave that to the caller, so the order of calls
 * decides the layout. The last helpers shorten failure texts, show a written file and switch a
 * button's state.
 */
#include "gui/ai_tools/sub_tool_layout.h"

#include <vector>

#include "gui/kit/colors.h"
#include "platform/open_path.h"
#include "support/log.h"
#include "support/utf8.h"

namespace tarvelo::gui {

namespace {

// Limits the message alone; the prefix and its ": " come on top.
constexpr std::size_t FAILURE_CHARS = 80;

}  // namespace

// Makes two nested frames. The outer one is returned unpacked, so that its owner can show and hide
// the whole sub-tool, while the inner one is packed at once and supplies the margin. Content
// belongs in `inner`.
SubToolFrame make_sub_tool_frame(ScreenHost& host, const std::string& parent,
                                 const std::string& name) {
    SubToolFrame layout;
    layout.frame = host.kit.child_path(parent, name);
    host.interp.call({"frame", layout.frame, "-bg", COLORS.bg_card});
    layout.inner = layout.frame + ".inner";
    host.interp.call({"frame", layout.inner, "-bg", COLORS.bg_card});
    host.interp.call(
        {"pack", layout.inner, "-fill", "both", "-expand", 1, "-padx", 20, "-pady", 15});
    return layout;
}

// The name is fixed, so an inner frame can hold one title; Tk refuses a second widget with the
// same path.
std::string make_sub_tool_title(ScreenHost& host, const std::string& inner,
                                const std::string& text) {
    const std::string title = inner + ".title";
    host.interp.call({"label", title, "-text", text, "-font", host.font(14, {"bold"}), "-bg",
                      COLORS.bg_card, "-fg", COLORS.text});
    host.interp.call({"pack", title, "-anchor", "w", "-pady", tk::Word{0, 10}});
    return title;
}

// Does not pack the entry; the caller places it. The entry is tied to the variable by name only,
// so the variable has to be kept for as long as the entry is used.
void make_sub_tool_entry(ScreenHost& host, const std::string& path, const tk::Var& var,
                         std::initializer_list<tk::Word> options) {
    std::vector<tk::Word> words = {"entry",
                                   path,
                                   "-textvariable",
                                   var.name(),
                                   "-bg",
                                   COLORS.bg_input,
                                   "-fg",
                                   COLORS.text,
                                   "-insertbackground",
                                   COLORS.text,
                                   "-relief",
                                   "solid",
                                   "-bd",
                                   1,
                                   "-highlightthickness",
                                   1,
                                   "-highlightbackground",
                                   COLORS.border};
    // Added last because Tk applies options in order: a caller's "-fg" overrides the one above,
    // and options not repeated keep their defaults.
    words.insert(words.end(), options);
    host.interp.call(words);
}

// Adds the colon itself, so `text` comes without one. The label is packed immediately and
// therefore stands above whatever the caller packs next in the same parent.
std::string make_caption(ScreenHost& host, const std::string& parent, const std::string& text,
                         bool bold) {
    const std::string caption = host.kit.child_path(parent, "caption");
    host.interp.call({"label", caption, "-text", text + ":", "-font",
                      bold ? host.font(9, {"bold"}) : host.font(9), "-bg", COLORS.bg_card, "-fg",
                      COLORS.text_muted});
    host.interp.call({"pack", caption, "-anchor", "w"});
    return caption;
}

// Columns made one after another in the same parent line up from left to right, with `padx_after`
// as the gap to the right of each. The field is returned so the caller can go on working with it.
std::shared_ptr<RoundedField> make_combo_column(ScreenHost& host, const std::string& parent,
                                                const std::string& caption, bool bold_caption,
                                                const std::vector<std::string>& values,
                                                const tk::Var& var, int padx_after,
                                                const std::vector<std::string>& size_values) {
    const std::string column = host.kit.child_path(parent, "column");
    host.interp.call({"frame", column, "-bg", COLORS.bg_card});
    host.interp.call({"pack", column, "-side", "left", "-padx", tk::Word{0, padx_after}});
    make_caption(host, column, caption, bold_caption);
    // Only the address of the variable is passed on, so it must not be a temporary.
    auto combo =
        host.kit._rounded_combo(column, values, {.textvariable = &var, .size_values = size_values});
    host.interp.call({"pack", combo->canvas(), "-anchor", "w", "-pady", tk::Word{2, 0}});
    return combo;
}

// The text changes only through the variable. Both highlight colours are the same, so the border
// looks alike with and without the focus. Packing is left to the caller.
void make_readonly_entry(ScreenHost& host, const std::string& path, const tk::Var& var,
                         int font_size, std::string_view fg) {
    host.interp.call({"entry",
                      path,
                      "-textvariable",
                      var.name(),
                      "-state",
                      "readonly",
                      "-font",
                      host.font(font_size),
                      "-fg",
                      fg,
                      "-bg",
                      COLORS.bg_input,
                      "-readonlybackground",
                      COLORS.bg_input,
                      "-relief",
                      "solid",
                      "-bd",
                      1,
                      "-highlightcolor",
                      COLORS.border,
                      "-highlightbackground",
                      COLORS.border,
                      "-highlightthickness",
                      1});
}

// Calling `browse` does not update the entry by itself: the new folder appears once the callback
// has written it to the variable behind `folder`.
void make_folder_block(ScreenHost& host, const std::string& parent, const std::string& caption,
                       const tk::Var& folder, std::function<void()> browse, int pady_after) {
    tk::Interp& interp = host.interp;
    const std::string block = host.kit.child_path(parent, "output");
    interp.call({"frame", block, "-bg", COLORS.bg_card});
    interp.call({"pack", block, "-fill", "x", "-pady", tk::Word{0, pady_after}});
    make_caption(host, block, caption, false);
    const std::string line = block + ".line";
    interp.call({"frame", line, "-bg", COLORS.bg_card});
    interp.call({"pack", line, "-fill", "x", "-pady", tk::Word{2, 0}});
    const std::string entry = line + ".entry";
    make_readonly_entry(host, entry, folder, 9, COLORS.text_secondary);
    const std::string button = line + ".browse";
    // The command is created while this call is being put together, before the button exists, so
    // it is given the path of the line frame, which does exist.
    interp.call({"button",
                 button,
                 "-text",
                 host.t("browse"),
                 "-font",
                 host.font(9),
                 "-bg",
                 COLORS.bg_secondary,
                 "-fg",
                 COLORS.text,
                 "-relief",
                 "flat",
                 "-padx",
                 12,
                 "-pady",
                 4,
                 "-cursor",
                 "hand2",
                 "-command",
                 interp.command([browse = std::move(browse)](const auto&) { browse(); }, line)});
    // The button is packed before the entry so that it gets its space first; in a narrow window
    // the entry is the one that shrinks.
    interp.call({"pack", button, "-side", "right"});
    interp.call({"pack", entry, "-side", "left", "-fill", "x", "-expand", 1, "-ipady", 4, "-padx",
                 tk::Word{0, 5}});
}

// The bar is returned unpacked and stays invisible until show_running_bar packs it.
std::string make_running_bar(ScreenHost& host, const std::string& parent) {
    const std::string bar = host.kit.child_path(parent, "bar");
    host.interp.call({"ttk::progressbar", bar, "-mode", "indeterminate", "-length", 200, "-style",
                      "Accent.Horizontal.TProgressbar"});
    return bar;
}

// Packing without a position puts the bar after the siblings packed at that moment. The animation
// then moves one step every 15 milliseconds.
void show_running_bar(ScreenHost& host, const std::string& bar) {
    host.interp.call({"pack", bar, "-fill", "x", "-pady", tk::Word{6, 0}});
    host.interp.call({bar, "start", 15});
}

// Stops the animation before hiding, so no timer keeps moving a bar that cannot be seen. The
// widget itself remains and can be shown again.
void hide_running_bar(ScreenHost& host, const std::string& bar) {
    host.interp.call({bar, "stop"});
    host.interp.call({"pack", "forget", bar});
}

// Decoding comes first, so invalid bytes are dealt with before the text is cut by characters. With
// the prefix "Error", a message of 200 characters gives a line of 5 + 2 + 80 = 87.
std::string failure_line(const std::string& prefix, const std::string& message) {
    const std::string text = support::decode_utf8_lossy(message);
    return prefix + ": " + std::string(support::first_characters(text, FAILURE_CHARS));
}

// The file is already written at this point, so failing to show it is logged as a warning and does
// not reach the caller as an error of the job.
void reveal_written_file(const std::filesystem::path& path) {
    try {
        platform::reveal_in_file_manager(path);
    } catch (const std::exception& error) {
        support::Logger("ai_tools")
            .warn(std::string("cannot show the written file: ") + error.what());
    }
}

// The word goes to Tk unchanged, so it must be a state the widget knows, such as "normal" or
// "disabled".
void set_button_state(ScreenHost& host, const RoundButton& button, const char* state) {
    host.interp.call({button.path(), "configure", "-state", state});
}

}  // namespace tarvelo::gui
