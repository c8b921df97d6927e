/*
 * Builds a media tool's form piece by piece and switches it between idle and running.
 * build_tool_card comes first and gives the body frame that the other builders fill; each packs
 * its piece under the earlier ones, so the order of calls is the order on screen. Child names such
 * as ".file", ".folder" and ".action" are fixed, so a body takes each piece once. Fields and
 * labels show Tk variables, so the tool changes the text by setting a variable and never needs the
 * widget's path. The ToolAction from build_action_row is what the show_ functions need to find the
 * button and the bar.
 */
#include "gui/media_tool/tool_card.h"

#include "core/folders.h"
#include "gui/kit/colors.h"
#include "platform/open_path.h"
#include "support/log.h"
#include "support/utf8.h"

namespace tarvelo::gui {
namespace {

constexpr std::size_t SHOWN_MESSAGE_CHARACTERS = 80;
// The interval at which a moving bar advances; a smaller number moves it faster.
constexpr int BAR_STEP_MS = 15;
// Space between a field's edge and its text: a flat border in the field's colour.
constexpr int BORDER_SPACE = 4;

// Font for the kit's round buttons, which take a FontSpec; the plain Tk widgets here get theirs
// from the host instead.
FontSpec ui(int size, std::vector<std::string> styles = {}) {
    return {std::string(UI_FAMILY), size, std::move(styles)};
}

// A read-only entry on `var`; the input field's focus colour is `accent`. Flat, framed
// by its one-pixel highlight: a solid relief draws black, which looks heavy here.
void read_only_field(ScreenHost& host, const std::string& path, const tk::Var& var, int size,
                     std::string_view fg, bool focus_colour) {
    // In the readonly state the user can select and copy the text but not type, while setting the
    // variable still changes what is shown. Tk paints a readonly entry with "-readonlybackground",
    // not "-bg", so both are given the input colour. Without `focus_colour` the focused frame has
    // the same colour as the unfocused one, so focus does not show.
    host.interp.call({"entry",
                      path,
                      "-textvariable",
                      var.name(),
                      "-font",
                      host.font(size),
                      "-bg",
                      COLORS.bg_input,
                      "-fg",
                      fg,
                      "-insertbackground",
                      COLORS.text,
                      "-relief",
                      "flat",
                      "-borderwidth",
                      BORDER_SPACE,
                      "-highlightbackground",
                      COLORS.border,
                      "-highlightcolor",
                      focus_colour ? COLORS.accent : COLORS.border,
                      "-highlightthickness",
                      1,
                      "-state",
                      "readonly",
                      "-readonlybackground",
                      COLORS.bg_input});
}

}  // namespace

// The section is left unpacked, so the caller decides when and where it appears. Two frames lie
// between it and the returned body: one for the outer margin, one for the card with its border.
ToolCard build_tool_card(ScreenHost& host, const std::string& parent, std::string_view name,
                         std::string_view icon, const std::string& title) {
    tk::Interp& interp = host.interp;
    ToolCard card;
    card.section = host.kit.child_path(parent, name);
    interp.call({"frame", card.section, "-bg", COLORS.bg});
    const std::string body = card.section + ".body";
    interp.call({"frame", body, "-bg", COLORS.bg});
    interp.call({"pack", body, "-fill", "both", "-expand", 1, "-padx", 20, "-pady", 15});

    const std::string header = body + ".header";
    interp.call({"frame", header, "-bg", COLORS.bg});
    interp.call({"pack", header, "-fill", "x", "-pady", tk::Word{0, 12}});
    // The icon is optional: without a photo no label is made, and the title, packed to the left as
    // well, moves into its place.
    if (const PhotoPtr image = host.kit._icon(icon, "white", 22)) {
        interp.call({"label", header + ".icon", "-image", image->name(), "-bg", COLORS.brand,
                     "-padx", 8, "-pady", 6});
        interp.call({"pack", header + ".icon", "-side", "left", "-padx", tk::Word{0, 10}});
    }
    interp.call({"label", header + ".title", "-text", title, "-font", host.font(16, {"bold"}),
                 "-bg", COLORS.bg, "-fg", COLORS.text});
    interp.call({"pack", header + ".title", "-side", "left"});

    const std::string frame = body + ".card";
    interp.call({"frame", frame, "-bg", COLORS.bg_card, "-relief", "flat", "-highlightthickness", 1,
                 "-highlightbackground", COLORS.border, "-highlightcolor", COLORS.border});
    interp.call({"pack", frame, "-fill", "x", "-ipady", 12, "-ipadx", 15});
    // The rows get a frame of their own inside the card, so its padding holds them off the border
    // without each row having to add it.
    card.body = frame + ".body";
    interp.call({"frame", card.body, "-bg", COLORS.bg_card});
    interp.call({"pack", card.body, "-fill", "x", "-padx", 15, "-pady", tk::Word{15, 10}});
    return card;
}

// Only makes the label; the caller packs it, as build_folder_block does. `parent` must already
// exist, because its background is read for the label.
void tool_caption(ScreenHost& host, const std::string& path, const std::string& parent,
                  const std::string& text, int size, std::string_view color) {
    host.interp.call({"label", path, "-text", text + ":", "-font", host.font(size), "-bg",
                      host.kit.parent_bg(parent), "-fg", color});
}

// The button only calls `choose`; the field changes when that callback sets `file`. A frame of its
// own lets the two stand side by side while the body goes on stacking its rows from the top.
void build_file_row(ScreenHost& host, const std::string& body, const tk::Var& file,
                    const std::string& button_text, std::function<void()> choose) {
    const std::string row = body + ".file";
    host.interp.call({"frame", row, "-bg", COLORS.bg_card});
    host.interp.call({"pack", row, "-fill", "x", "-pady", tk::Word{0, 10}});
    read_only_field(host, row + ".field", file, 11, COLORS.text_muted, true);
    // The field alone expands, so it takes up the extra width when the window grows and the button
    // keeps its size.
    host.interp.call({"pack", row + ".field", "-side", "left", "-fill", "x", "-expand", 1, "-ipady",
                      9, "-padx", tk::Word{0, 5}});
    const auto button =
        host.kit._make_btn(row, button_text, std::move(choose), std::string(COLORS.primary),
                           {.hover_bg = std::string(COLORS.primary_hover),
                            .font = ui(10, {"bold"}),
                            .padx = 20,
                            .pady = 9});
    host.interp.call({"pack", button->path(), "-side", "left"});
}

// The label follows `info`, and its line keeps its place while the text is empty, so the rows
// below do not jump when a text arrives.
void build_info_line(ScreenHost& host, const std::string& body, const tk::Var& info) {
    host.interp.call({"label", body + ".info", "-textvariable", info.name(), "-font", host.font(9),
                      "-bg", COLORS.bg_card, "-fg", COLORS.text_muted, "-anchor", "w"});
    host.interp.call({"pack", body + ".info", "-fill", "x", "-pady", tk::Word{0, 8}});
}

// The caption and the row under it share one frame, so the space below belongs to the block as a
// whole. As with the file row, `browse` has to set `folder` for the field to change.
void build_folder_block(ScreenHost& host, const std::string& body, const std::string& caption,
                        const tk::Var& folder, std::function<void()> browse) {
    tk::Interp& interp = host.interp;
    const std::string block = body + ".folder";
    interp.call({"frame", block, "-bg", COLORS.bg_card});
    interp.call({"pack", block, "-fill", "x", "-pady", tk::Word{0, 12}});
    tool_caption(host, block + ".caption", block, caption, 9, COLORS.text_muted);
    interp.call({"pack", block + ".caption", "-anchor", "w"});
    const std::string row = block + ".row";
    interp.call({"frame", row, "-bg", COLORS.bg_card});
    interp.call({"pack", row, "-fill", "x", "-pady", tk::Word{2, 0}});
    // The button first, so a long path shortens the field, never pushes the button out.
    interp.call({"button",
                 row + ".browse",
                 "-text",
                 host.t("browse"),
                 "-font",
                 host.font(9),
                 "-bg",
                 COLORS.bg_secondary,
                 "-fg",
                 COLORS.text,
                 "-activebackground",
                 COLORS.border,
                 "-relief",
                 "flat",
                 "-padx",
                 12,
                 "-pady",
                 4,
                 "-cursor",
                 "hand2",
                 "-command",
                 interp.command([browse = std::move(browse)](const auto&) { browse(); }, block)});
    interp.call({"pack", row + ".browse", "-side", "right"});
    read_only_field(host, row + ".field", folder, 9, COLORS.text_secondary, false);
    interp.call({"pack", row + ".field", "-side", "left", "-fill", "x", "-expand", 1, "-ipady", 0,
                 "-padx", tk::Word{0, 5}});
}

// Gives back the button and the bar's path for the show_ functions; the progress label needs no
// handle, as it follows `progress`.
ToolAction build_action_row(ScreenHost& host, const std::string& body, const std::string& text,
                            std::function<void()> start, const tk::Var& progress) {
    tk::Interp& interp = host.interp;
    const std::string row = body + ".action";
    interp.call({"frame", row, "-bg", COLORS.bg_card});
    interp.call({"pack", row, "-fill", "x", "-pady", tk::Word{4, 0}});
    ToolAction action;
    action.button = host.kit._make_btn(row, text, std::move(start), std::string(COLORS.primary),
                                       {.hover_bg = std::string(COLORS.primary_hover),
                                        .font = ui(11, {"bold"}),
                                        .padx = 32,
                                        .pady = 9});
    interp.call({"pack", action.button->path(), "-side", "left"});
    interp.call({"label", row + ".progress", "-textvariable", progress.name(), "-font",
                 host.font(9), "-bg", COLORS.bg_card, "-fg", COLORS.text_secondary});
    interp.call({"pack", row + ".progress", "-side", "left", "-padx", tk::Word{16, 0}});
    // The bar is a child of the body, not of the action row, so it can span the card's full width
    // on a line of its own. It is made once and left unpacked; show_run_started brings it in.
    action.bar = body + ".bar";
    interp.call({"ttk::progressbar", action.bar, "-mode", "indeterminate", "-length", 200, "-style",
                 "Accent.Horizontal.TProgressbar"});
    return action;
}

// The button is disabled first, so a second click cannot start another run while this one goes.
// Each call needs a later show_run_ended, which alone enables the button again.
void show_run_started(tk::Interp& interp, const ToolAction& action, bool determinate) {
    interp.call({action.button->path(), "configure", "-state", "disabled"});
    // Packing happens at the start of each run and puts the bar below whatever the body holds by
    // then.
    interp.call({"pack", action.bar, "-fill", "x", "-pady", tk::Word{4, 0}});
    if (determinate) {
        // With a maximum of 100 the value reads as a percentage: 25 fills a quarter. Setting it to
        // 0 clears what the previous run left.
        interp.call(
            {action.bar, "configure", "-mode", "determinate", "-maximum", 100, "-value", 0});
    } else {
        interp.call({action.bar, "configure", "-mode", "indeterminate"});
        // The bar now moves by a timer of its own until it is told to stop; the mode alone would
        // leave it still.
        interp.call({action.bar, "start", BAR_STEP_MS});
    }
}

// For a run that starts without a known length and learns it later. The stop comes first, since
// the timer would otherwise go on advancing the value by itself and mix with the real progress.
void show_bar_determinate(tk::Interp& interp, const ToolAction& action) {
    interp.call({action.bar, "stop"});
    interp.call({action.bar, "configure", "-mode", "determinate", "-maximum", 100, "-value", 0});
}

// Serves both kinds of run: stopping a bar that was never set moving does no harm. "pack forget"
// only takes the bar off the screen, so the same widget is there for the next run.
void show_run_ended(tk::Interp& interp, const ToolAction& action) {
    interp.call({action.button->path(), "configure", "-state", "normal"});
    interp.call({action.bar, "stop"});
    interp.call({"pack", "forget", action.bar});
}

// Only `message` is cut, never `error_text`: a message of 200 characters gives the error text, ":
// " and the first 80, with no mark that more followed. A short message is shown whole.
std::string failure_label(const std::string& error_text, std::string_view message) {
    return error_text + ": " +
           std::string(support::first_characters(message, SHOWN_MESSAGE_CHARACTERS));
}

void choose_output_folder(ScreenHost& host, const std::string& title, tk::Var& folder) {
    // A cancelled dialog may give no value or an empty one; both leave the earlier folder in
    // place. Setting the variable is enough to update a field built on it.
    if (const auto chosen = host.dialogs.choose_directory(title, ""); chosen && !chosen->empty()) {
        folder.set(*chosen);
    }
}

// Failing to show the file does not make the output itself a failure, so an OpenError is only
// logged, at info level. Other exceptions are not caught here and reach the caller.
void reveal_output(const std::filesystem::path& file) {
    try {
        platform::reveal_in_file_manager(file, [](const std::string&) {});
    } catch (const platform::OpenError& error) {
        support::Logger("media").info(std::string("could not show the output: ") + error.what());
    }
}

}  // namespace tarvelo::gui
