/*
 * Builds the widget blocks that recorder screens share and handles their clicks: the recent
 * recordings list, the options card with its device buttons, the output folder row and the preview
 * box. Builders create Tk widgets under a parent path and mostly return the path of the widget a
 * caller updates later. A RecentList ties listbox rows to file paths: _build_recent_list sets it
 * up empty, _refresh_recordings_list fills both sides, and _open_selected_recording maps a row
 * back to its file. Folder problems are caught here and end as a log line, a status text or an
 * empty value.
 */
#include "core/constants.h"
#include "core/folders.h"
#include "core/settings_keys.h"
#include "gui/kit/colors.h"
#include "gui/recorder/recorder_kit.h"
#include "gui/recorder/recordings_folder.h"
#include "support/log.h"

namespace tarvelo::gui {

namespace {

const support::Logger logger("recorder");

}  // namespace

// Creates the list without rows; the caller fills it later through _refresh_recordings_list. The
// double-click binding keeps a reference to rec, so rec has to outlive the listbox.
void RecorderKit::_build_recent_list(RecorderState& rec, const std::string& parent,
                                     const std::string& prefix) {
    const std::string outer = parent + ".recent";
    _interp.call({"frame", outer, "-bg", COLORS.bg});
    _interp.call({"pack", outer, "-fill", "both", "-expand", 1});
    const std::string header = outer + ".header";
    _interp.call({"frame", header, "-bg", COLORS.bg});
    _interp.call({"pack", header, "-fill", "x", "-pady", 4});
    _interp.call({"label", header + ".title", "-text", _host.t("rec_recent"), "-font",
                  _host.font(10, {"bold"}), "-bg", COLORS.bg, "-fg", COLORS.text});
    _interp.call({"pack", header + ".title", "-side", "left"});
    const std::string open = header + ".open";
    _interp.call({"button", open, "-text", _host.t("rec_open_folder"), "-font", _host.font(8),
                  "-bg", COLORS.bg_secondary, "-fg", COLORS.text, "-relief", "flat", "-padx", 8});
    _interp.call({open, "configure", "-command",
                  _interp.command([this](const auto&) { _open_recordings_folder(); }, open)});
    _interp.call({"pack", open, "-side", "right"});

    const std::string box = outer + ".box";
    _interp.call({"frame", box, "-bg", COLORS.bg_card, "-highlightthickness", 1,
                  "-highlightbackground", COLORS.border});
    _interp.call({"pack", box, "-fill", "both", "-expand", 1});
    const std::string scrollbar = box + ".scroll";
    const std::string listbox = box + ".list";
    // The scrollbar and the listbox drive each other by path. Naming the listbox before it exists
    // is fine, since Tk runs this command only when the bar is moved.
    _interp.call({"scrollbar", scrollbar, "-command", tk::Word{listbox, "yview"}});
    // Packed before the listbox, which expands, so the bar keeps its width when space is short.
    _interp.call({"pack", scrollbar, "-side", "right", "-fill", "y"});
    _interp.call({"listbox", listbox, "-bg", COLORS.bg_card, "-fg", COLORS.text,
                  "-selectbackground", COLORS.accent, "-font", _host.font(9), "-bd", 0,
                  "-highlightthickness", 0, "-activestyle", "none", "-yscrollcommand",
                  tk::Word{scrollbar, "set"}});
    _interp.call({"pack", listbox, "-fill", "both", "-expand", 1, "-padx", 5, "-pady", 5});

    // Replaces whatever the state held before, so building again starts with no paths. The prefix
    // is stored because each refresh selects files by it.
    rec.recent = RecentList{listbox, prefix, {}};
    _interp.bind(listbox, "<Double-Button-1>",
                 [this, &rec](const tk::Event&) { _open_selected_recording(rec.recent); });
}

// Rebuilds the rows and list.files together, since a row number is later used as an index into the
// paths. An unreadable folder is logged and then looks the same as an empty one: two hint rows and
// no paths.
void RecorderKit::_refresh_recordings_list(RecentList& list) {
    _interp.call({list.listbox, "delete", 0, "end"});
    std::vector<RecordingFile> files;
    try {
        files = list_recordings(core::get_recordings_dir(_host.settings), list.prefix);
    } catch (const std::exception& error) {
        logger.warn(std::string("recordings folder unreadable: ") + error.what());
    }
    // Emptied before the hint branch as well, so rows 0 and 1 of the hints can't point at files
    // from an earlier listing.
    list.files.clear();
    if (files.empty()) {
        _interp.call({list.listbox, "insert", "end", "  " + _host.t("rec_none_yet")});
        _interp.call({list.listbox, "insert", "end", "  " + _host.t("rec_will_appear")});
        return;
    }
    for (const RecordingFile& file : files) {
        // One path for each row, in the same order: the third row, index 2, opens files[2].
        list.files.push_back(file.path);
        _interp.call({list.listbox, "insert", "end", recording_row_text(file)});
    }
}

void RecorderKit::_open_selected_recording(const RecentList& list) {
    // Tk returns the selected row numbers as text, counted from 0, and an empty list when nothing
    // is selected.
    const std::vector<std::string> selected = _interp.call_list({list.listbox, "curselection"});
    if (selected.empty()) {
        return;
    }
    const std::size_t row = std::stoul(selected.front());
    // With hints shown files.size() is 0, so row 1 gives 1 >= 0 and nothing is opened. With three
    // recordings, rows 0 to 2 pass.
    if (row >= list.files.size()) {
        return;  // a hint row
    }
    try {
        _host.kit._open_path(list.files[row]);
    } catch (const std::exception& error) {
        // Deleted since the list was filled: the list stays as it is.
        logger.info(std::string("recording not opened: ") + error.what());
    }
}

void RecorderKit::_open_recordings_folder() {
    try {
        _host.kit._open_path(core::get_recordings_dir(_host.settings));
    } catch (const std::exception& error) {
        _host.show_status(_host.t("error") + ": " + error.what(), "error");
    }
}

// Returns the frame for the caller's fields and the path of the refresh button. Without
// with_refresh the second path is empty, which _set_refresh_look accepts and ignores.
std::pair<std::string, std::string> RecorderKit::_build_options_card(const std::string& parent,
                                                                     bool with_refresh) {
    const std::string card = parent + ".options";
    _interp.call({"frame", card, "-bg", COLORS.bg_card, "-highlightthickness", 1,
                  "-highlightbackground", COLORS.border});
    // The pair pads above and below separately: 0 pixels on top and 12 underneath.
    _interp.call({"pack", card, "-fill", "x", "-pady", tk::Word{0, 12}});
    std::string refresh;
    if (with_refresh) {
        const std::string top = card + ".top";
        _interp.call({"frame", top, "-bg", COLORS.bg_card});
        _interp.call({"pack", top, "-fill", "x", "-padx", 14, "-pady", tk::Word{10, 0}});
        refresh = _build_device_buttons(top, COLORS.bg_card);
    }
    const std::string options = card + ".frame";
    _interp.call({"frame", options, "-bg", COLORS.bg_card});
    _interp.call({"pack", options, "-fill", "x", "-padx", 14, "-pady", 14});
    return {options, refresh};
}

// Puts the refresh button and the scan log link on an existing row and returns the button's path,
// so its look can follow the scan. The given background is for the link; the button takes its
// colours from _build_flat_button.
std::string RecorderKit::_build_device_buttons(const std::string& row, std::string_view bg) {
    const std::string button = row + ".refresh";
    const PhotoPtr icon = _host.kit._icon("refresh", "accent", 13);
    _build_flat_button(button,
                       {"-text", "  " + _host.t("rec_refresh_devices"), "-image",
                        icon ? icon->name() : "", "-compound", "left"},
                       {.font_size = 8, .padx = 10, .pady = 4},
                       [this] { _devices._refresh_devices(); });
    // The button refers to the image by name only, so the pointer is held here beyond this call.
    _icons.push_back(icon);
    // Packed to the right first, so the link packed next lands to its left, with 10 pixels between
    // them.
    _interp.call({"pack", button, "-side", "right"});

    const std::string link = row + ".log";
    _interp.call({"label", link, "-text", _host.t("rec_view_log"), "-font",
                  _host.font(8, {"underline"}), "-bg", bg, "-fg", COLORS.text_muted, "-cursor",
                  "hand2"});
    _interp.call({"pack", link, "-side", "right", "-padx", tk::Word{0, 10}});
    _interp.bind(link, "<Button-1>",
                 [this](const tk::Event&) { _devices._open_device_scan_log(); });
    return button;
}

void RecorderKit::_set_refresh_look(const std::string& button, bool scanning) {
    if (button.empty()) {
        return;
    }
    // Disabling the button makes Tk ignore clicks during a scan. Only state and text are changed,
    // so the icon stays.
    _interp.call({button, "configure", "-state", scanning ? "disabled" : "normal", "-text",
                  "  " + _host.t(scanning ? "rec_detecting_devices" : "rec_refresh_devices")});
}

// Returns the path label, the widget that shows the current folder. _change_recordings_folder
// rewrites the same label after a new choice.
std::string RecorderKit::_build_output_folder_row(const std::string& parent) {
    const std::string row = parent + ".folder";
    _interp.call({"frame", row, "-bg", COLORS.bg_card, "-highlightthickness", 1,
                  "-highlightbackground", COLORS.border});
    _interp.call({"pack", row, "-fill", "x", "-pady", tk::Word{0, 10}});
    const std::string inner = row + ".inner";
    _interp.call({"frame", inner, "-bg", COLORS.bg_card});
    _interp.call({"pack", inner, "-fill", "x", "-padx", 10, "-pady", 8});
    const PhotoPtr icon = _host.kit._icon("folder", "accent", 14);
    _interp.call(
        {"label", inner + ".icon", "-image", icon ? icon->name() : "", "-bg", COLORS.bg_card});
    _icons.push_back(icon);
    _interp.call({"pack", inner + ".icon", "-side", "left", "-padx", tk::Word{0, 8}});

    // Stays empty when the folder can't be determined; the row is still built, so the user can
    // choose another one.
    std::string folder;
    try {
        folder = core::get_recordings_dir(_host.settings).string();
    } catch (const std::exception& error) {
        logger.warn(std::string("recordings folder unavailable: ") + error.what());
    }
    const std::string path_label = inner + ".path";
    const std::string change = inner + ".change";
    _build_flat_button(change, {"-text", _host.t("rec_change_folder")},
                       {.font_size = 8, .padx = 8, .pady = 2},
                       [this, path_label] { _change_recordings_folder(path_label); });
    // Packed before the path, so a long path gives way instead of the button.
    _interp.call({"pack", change, "-side", "right", "-padx", tk::Word{8, 0}});
    _interp.call({"label", path_label, "-text", folder, "-font", _host.font(8), "-bg",
                  COLORS.bg_card, "-fg", COLORS.text_secondary, "-anchor", "w"});
    _interp.call({"pack", path_label, "-side", "left", "-fill", "x", "-expand", 1});
    // Tk sends this event when the label's size changes, so the anchor is chosen again after each
    // resize.
    _interp.bind(path_label, "<Configure>",
                 [this, path_label](const tk::Event&) { _show_path_end_when_cut(path_label); });
    return path_label;
}

// A long folder shows its end, the part that tells folders apart.
void RecorderKit::_show_path_end_when_cut(const std::string& path_label) {
    const std::string text = _interp.call({path_label, "cget", "-text"});
    // The text is measured in the label's own font and in pixels, the unit of the width below.
    // Text of 300 pixels in a label of 200 gets anchor "e", which cuts the start; text of 150 gets
    // "w". Equal widths also give "w".
    const long long wanted =
        _interp.call_int({"font", "measure", _interp.call({path_label, "cget", "-font"}), text});
    const long long width = _interp.call_int({"winfo", "width", path_label});
    _interp.call({path_label, "configure", "-anchor", wanted > width ? "e" : "w"});
}

// Asks for a folder, stores it and updates the label. A cancelled dialog or an empty answer leaves
// both the setting and the label alone.
void RecorderKit::_change_recordings_folder(const std::string& path_label) {
    std::string current;
    try {
        current = core::get_recordings_dir(_host.settings).string();
    } catch (const std::exception&) {
        // The dialog then opens where it likes.
    }
    const std::optional<std::string> chosen = _host.dialogs.choose_directory("", current);
    if (!chosen || chosen->empty()) {
        return;
    }
    // The result is kept until the end because the label changes even when the settings file could
    // not be written: the choice then holds until the program closes, as the error text says.
    const bool saved = _host.settings.set(core::keys::RECORDINGS_DIR, *chosen);
    _interp.call({path_label, "configure", "-text", *chosen});
    // Called directly because new text in a label of unchanged size need not cause a resize event.
    _show_path_end_when_cut(path_label);
    _host.show_status(_host.t("rec_folder_changed"), "success");
    if (!saved) {
        _host.dialogs.show_error(core::APP_NAME_PRO,
                                 "The settings could not be saved to " +
                                     _host.settings.file().string() +
                                     ". The new recordings folder is used only until the "
                                     "program closes.");
    }
}

// Returns the inner label rather than the box, so the caller can change what the preview shows.
std::string RecorderKit::_build_preview_box(const std::string& parent,
                                            const std::string& initial_text) {
    const std::string box = parent + ".preview";
    _interp.call({"frame", box, "-width", PREVIEW_WIDTH, "-height", PREVIEW_HEIGHT, "-bg",
                  COLORS.text, "-highlightthickness", 1, "-highlightbackground", COLORS.border});
    _interp.call({"pack", box});
    // Without this the frame would shrink or grow to fit its label, and the fixed preview size set
    // above would be lost.
    _interp.call({"pack", "propagate", box, 0});
    const std::string label = box + ".label";
    // Wrapping 20 pixels short of the box width keeps long text off the edges.
    _interp.call({"label", label, "-bg", COLORS.text, "-fg", "white", "-font", _host.font(9),
                  "-text", initial_text, "-wraplength", PREVIEW_WIDTH - 20, "-justify", "center"});
    _interp.call({"pack", label, "-fill", "both", "-expand", 1});
    return label;
}

// The caller gives the content options, such as text and image, and this adds the common look, the
// sizes and the action.
void RecorderKit::_build_flat_button(const std::string& path, std::vector<tk::Word> content,
                                     FlatButtonSize size, std::function<void()> action) {
    std::vector<tk::Word> words{"button", path};
    words.insert(words.end(), content.begin(), content.end());
    const std::vector<tk::Word> look{"-font",
                                     _host.font(size.font_size, {"bold"}),
                                     "-bg",
                                     COLORS.bg_secondary,
                                     "-fg",
                                     COLORS.accent,
                                     "-activebackground",
                                     COLORS.border,
                                     "-relief",
                                     "flat",
                                     "-cursor",
                                     "hand2",
                                     "-padx",
                                     size.padx,
                                     "-pady",
                                     size.pady,
                                     "-bd",
                                     0};
    // Added after the content: Tk applies repeated options in order, so the common look wins if
    // both set the same one.
    words.insert(words.end(), look.begin(), look.end());
    _interp.call(words);
    // The action is moved into the callback, which owns it from here on, so callers may pass a
    // temporary lambda.
    _interp.call({path, "configure", "-command",
                  _interp.command([action = std::move(action)](const auto&) { action(); }, path)});
}

}  // namespace tarvelo::gui
