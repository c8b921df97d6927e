/*
 * Builds one row of the library list from a history entry, and answers its buttons. The row's file
 * is looked up once while it is built, and that result picks the status text and the state of the
 * play button. The thumbnail is asked for on the way and lands in the row whenever its answer
 * comes, so the row must be able to stand without it and the answer must cope with a row that is
 * gone. Open and folder actions carry a copy of the entry and look at the disk again when clicked,
 * while removal goes by the row's path.
 */
#include <vector>

#include "core/constants.h"
#include "core/folders.h"
#include "gui/frame/thumbnail_picture.h"
#include "gui/kit/colors.h"
#include "gui/library/library.h"
#include "platform/open_path.h"

namespace tarvelo::gui {
namespace fs = std::filesystem;

namespace {

// An empty path counts as missing without asking the disk. The error_code overload makes a failed
// lookup, such as a folder that may not be read, return false instead of throwing into the drawing
// of the list.
bool file_present(const std::string& file) {
    std::error_code ignored;
    return !file.empty() && fs::exists(file, ignored);
}

}  // namespace

// The first platform whose key equals `platform` and that has a colour wins. An empty `platform`
// matches nothing, and a known platform without a colour ends at the fallback like an unknown one.
std::string LibraryScreen::platform_color(const std::string& platform) {
    for (const core::Platform& p : core::PLATFORMS()) {
        if (!platform.empty() && p.key == platform && !p.color.empty()) {
            return p.color;
        }
    }
    return std::string(COLORS.bg_secondary);
}

std::string LibraryScreen::meta_line(const core::HistoryEntry& entry) {
    std::string line;
    for (const std::string* part : {&entry.date, &entry.format, &entry.size}) {
        if (!part->empty()) {
            // The separator goes in only once something stands before it, so a missing part leaves
            // no stray bullet: with no date, "MP4" and "12 MB" give "MP4   •   12 MB", and a lone
            // part stands bare.
            line += (line.empty() ? "" : "   \u2022   ") + *part;
        }
    }
    return line;
}

// Needs `_lib_inner` to name the list's existing frame. Every widget path below is made from the
// row's own path, so destroying the row's frame takes all its widgets with it.
std::string LibraryScreen::_lib_add_row(const core::HistoryEntry& entry, const std::string& below) {
    const bool file_exists = file_present(entry.file);
    const std::string box_color = platform_color(entry.platform);
    const std::string row = _kit.child_path(_lib_inner, "row");
    _interp.call({"frame", row, "-bg", COLORS.bg_card, "-highlightbackground", COLORS.border,
                  "-highlightthickness", 1});
    std::vector<tk::Word> pack{"pack", row, "-fill", "x", "-padx", 10, "-pady", 5};
    if (!below.empty()) {
        // Tk's "-before" speaks of the packing order: the new row is packed ahead of `below` and
        // so appears above it. Without it, pack appends the row at the bottom.
        pack.insert(pack.end(), {"-before", below});
    }
    _interp.call(pack);
    const std::string inner = row + ".inner";
    _interp.call({"frame", inner, "-bg", COLORS.bg_card});
    _interp.call({"pack", inner, "-fill", "x", "-padx", 10, "-pady", 8});
    const std::string box = inner + ".thumb";
    _interp.call({"frame", box, "-bg", box_color, "-width", THUMB_W, "-height", THUMB_H});
    // With propagation off the box keeps THUMB_W by THUMB_H; otherwise it would shrink to its
    // label, and the row would change size when the picture arrives.
    _interp.call({"pack", "propagate", box, 0});
    _interp.call({"pack", box, "-side", "left"});
    const std::string label = box + ".image";
    _interp.call({"label", label, "-bg", box_color});
    _interp.call({"pack", label, "-fill", "both", "-expand", 1});
    // The answer may outlive the screen, so the lambda asks `alive` before it touches `this`. The
    // box and label already exist at this point, so an answer has widgets to land in. The paths
    // are captured by value because these locals end with the call.
    const LifetimeWatch alive = _alive.watch();
    try {
        _thumbnails._lib_get_thumbnail(entry,
                                       [this, alive, row, box, label](const cv::Mat& picture) {
                                           if (alive.alive()) {
                                               _on_thumb(picture, row, box, label);
                                           }
                                       });
    } catch (const std::exception&) {
        // No cache folder: the row keeps its platform colour, and the list is still drawn.
    }

    const std::string text_col = inner + ".text";
    _interp.call({"frame", text_col, "-bg", COLORS.bg_card});
    _interp.call(
        {"pack", text_col, "-side", "left", "-fill", "x", "-expand", 1, "-padx", tk::Word{12, 10}});
    const std::string title = text_col + ".title";
    // A title that is absent and one that is empty both show the untitled text; the dereference is
    // reached only when the title holds some text.
    _interp.call({"label", title, "-text",
                  entry.title.value_or("").empty() ? _host.t("lib_untitled") : *entry.title,
                  "-font", _host.font(10, {"bold"}), "-bg", COLORS.bg_card, "-fg", COLORS.text,
                  "-anchor", "w", "-justify", "left", "-wraplength", 380});
    _interp.call({"pack", title, "-fill", "x", "-anchor", "w"});
    const std::string meta = text_col + ".meta";
    _interp.call({"label", meta, "-text", meta_line(entry), "-font", _host.font(9), "-bg",
                  COLORS.bg_card, "-fg", COLORS.text_muted, "-anchor", "w"});
    _interp.call({"pack", meta, "-fill", "x", "-anchor", "w", "-pady", tk::Word{3, 0}});
    const std::string status = text_col + ".status";
    _interp.call({"label", status, "-text", _host.t(file_exists ? "completed" : "lib_file_missing"),
                  "-font", _host.font(8, {"bold"}), "-bg", COLORS.bg_card, "-fg",
                  file_exists ? COLORS.success : COLORS.warning, "-anchor", "w"});
    _interp.call({"pack", status, "-fill", "x", "-anchor", "w", "-pady", tk::Word{2, 0}});
    build_actions(row, inner, entry, file_exists);
    return row;
}

// `file_exists` is the state at the time the row was built. It is not followed afterwards, which
// is why the open actions check the disk for themselves.
void LibraryScreen::build_actions(const std::string& row, const std::string& inner,
                                  const core::HistoryEntry& entry, bool file_exists) {
    const std::string actions = inner + ".actions";
    _interp.call({"frame", actions, "-bg", COLORS.bg_card});
    _interp.call({"pack", actions, "-side", "right"});
    const std::string face = std::string(file_exists ? COLORS.primary : COLORS.bg_secondary);
    // For a missing file the hover colour equals the face colour, so the disabled button does not
    // light up under the pointer.
    const auto play = _kit._make_btn(
        actions, "\u25B6", [this, entry] { _lib_open_file(entry); }, face,
        {.fg = file_exists ? "#ffffff" : std::string(COLORS.text_muted),
         .hover_bg = std::string(file_exists ? COLORS.primary_hover : COLORS.bg_secondary),
         .disabled_fg = std::string(COLORS.text_muted),
         .font = FontSpec{std::string(UI_FAMILY), 10, {"bold"}},
         .padx = 8,
         .pady = 4});
    _interp.call({play->path(), "configure", "-cursor", file_exists ? "hand2" : "arrow", "-state",
                  file_exists ? "normal" : "disabled"});
    _interp.call({"pack", play->path(), "-side", "left", "-padx", tk::Word{0, 4}});

    const std::string folder = actions + ".folder";
    _interp.call({"button", folder, "-text", _host.t("open_folder"), "-font", _host.font(9), "-bg",
                  COLORS.bg_secondary, "-fg", COLORS.text, "-relief", "flat", "-padx", 10,
                  "-cursor", "hand2"});
    // The button is made first and gets its command in a second call, since the command is
    // registered with the button's path. The folder button stays enabled for a missing file,
    // because _lib_open_folder then has the download folder to show.
    _interp.call(
        {folder, "configure", "-command",
         _interp.command([this, entry](const auto&) { _lib_open_folder(entry); }, folder)});
    _interp.call({"pack", folder, "-side", "left", "-padx", tk::Word{0, 4}});

    const std::string remove = actions + ".remove";
    _interp.call({"button", remove, "-text", "\u2715", "-font", _host.font(10), "-bg",
                  COLORS.bg_card, "-fg", COLORS.text_muted, "-relief", "flat", "-bd", 0, "-cursor",
                  "hand2"});
    // The row's path is captured, not its position: positions shift as other rows come and go,
    // while the path names this row for as long as it lives.
    _interp.call({remove, "configure", "-command",
                  _interp.command([this, row](const auto&) { remove_row_entry(row); }, remove)});
    _interp.call({"pack", remove, "-side", "left", "-padx", tk::Word{2, 0}});
}

void LibraryScreen::_on_thumb(const cv::Mat& picture, const std::string& row,
                              const std::string& box, const std::string& label) {
    // The screen can be alive while this row has already been removed, so the label is looked up
    // before it is configured; Tk raises an error for a path that does not exist.
    if (picture.empty() || !_interp.call_bool({"winfo", "exists", label})) {
        return;  // no picture: the box keeps its platform colour
    }
    PhotoPtr photo = _kit.make_photo(picture);
    _interp.call({label, "configure", "-image", photo->name(), "-bg", COLORS.bg_card});
    _interp.call({box, "configure", "-bg", COLORS.bg_card});
    // The photo is kept after the label has switched to it. If the row already had one, the old
    // photo is let go only when nothing in the row shows it any more. Without this entry the photo
    // would end with this function.
    _lib_thumb_photos[row] = std::move(photo);
}

// The check is repeated here because the file may have been moved or deleted since the row was
// drawn; then a click does nothing.
void LibraryScreen::_lib_open_file(const core::HistoryEntry& entry) {
    if (!file_present(entry.file)) {
        return;
    }
    try {
        _kit._open_path(entry.file);
    } catch (const std::exception&) {
        // Not reported: the desktop may have no program for the file.
    }
}

// Shows the entry's file in its own folder when it is there, else opens the current download
// folder, which need not be where the file once was. If revealing the file throws, the download
// folder is not tried instead, as the one try block covers both ways.
void LibraryScreen::_lib_open_folder(const core::HistoryEntry& entry) {
    try {
        if (file_present(entry.file)) {
            platform::reveal_in_file_manager(entry.file);
            return;
        }
        const fs::path folder = core::get_download_dir(_host.settings);
        std::error_code ignored;
        if (fs::is_directory(folder, ignored)) {
            _kit._open_path(folder);
        }
    } catch (const std::exception&) {
        // Opening the folder is best effort: a failure is not reported.
    }
}

}  // namespace tarvelo::gui
