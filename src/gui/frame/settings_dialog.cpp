/*
 * Builds the settings dialog and saves the download folder chosen in it. _show_settings makes the
 * window and has two helpers add the folder row and the version row; the folder row hands back the
 * Tk variable behind its field. Typing and browsing both change that variable, and nothing is
 * stored until Save reads it, has prepare_download_folder check it and writes the setting. The
 * dialog does not block: _show_settings returns while it is open, and the rest happens in button
 * commands.
 */
#include "gui/frame/settings_dialog.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "core/constants.h"
#include "core/settings_keys.h"
#include "gui/frame/app.h"
#include "gui/kit/colors.h"
#include "platform/folders.h"

namespace tarvelo::gui {

// Throws with a text fit for showing to the user, and returns only once the folder has been made
// or was already there. Empty text is tested first because it would otherwise be reported as a
// relative path.
void prepare_download_folder(const std::string& text) {
    if (text.empty()) {
        throw std::runtime_error("Choose a download folder: the field is empty.");
    }
    // No shell expands the text, so "~/Videos" counts as relative and is refused, while
    // "/home/Videos" passes. A relative path would depend on the directory the program was started
    // from.
    if (!std::filesystem::path(text).is_absolute()) {
        throw std::runtime_error("The download folder must be a full path starting with \"/\": " +
                                 text);
    }
    try {
        platform::make_dirs(text);
    } catch (const std::filesystem::filesystem_error& error) {
        // Only the system's reason is taken from the error, since its what() would repeat the path
        // in technical form.
        throw std::runtime_error("The download folder " + text +
                                 " could not be created: " + error.code().message() + ".");
    }
}

namespace {

// The download folder when the dialog opens. Without a default folder (it cannot be made)
// the field starts empty for the user to fill.
std::string current_download_folder(const core::Settings& settings) {
    try {
        return core::get_download_dir(settings).string();
    } catch (const std::exception&) {
        // Falls back to the stored text as it is, or to an empty field when nothing is stored, so
        // the dialog can still open and the folder be corrected.
        return settings.get_text(core::keys::DOWNLOAD_FOLDER, "");
    }
}

// The caption, then the folder field with its browse button; returns the field's variable.
std::shared_ptr<tk::Var> build_folder_row(TarveloApp& app, const std::string& win,
                                          const std::string& form) {
    tk::Interp& interp = app.interp();
    interp.call({"label", form + ".caption", "-text", app.t("download_folder") + ":", "-font",
                 app._font(10), "-bg", COLORS.bg, "-fg", COLORS.text_secondary});
    // A pair pads the two sides separately: 10 pixels above the caption and 2 below, which keeps
    // it close to its field.
    interp.call({"pack", form + ".caption", "-anchor", "w", "-pady", tk::Word{10, 2}});
    const std::string folder_frame = form + ".folder";
    interp.call({"frame", folder_frame, "-bg", COLORS.bg});
    interp.call({"pack", folder_frame, "-fill", "x"});

    const std::string current_folder = current_download_folder(app.settings);
    // Shared because the browse and save commands use it long after this function has returned,
    // and the entry is tied to it by name.
    auto folder_var = std::make_shared<tk::Var>(interp, current_folder);
    interp.call({"entry", folder_frame + ".entry", "-textvariable", folder_var->name(), "-font",
                 app._font(10), "-bg", COLORS.bg_input, "-fg", COLORS.text, "-relief", "flat"});
    interp.call({"pack", folder_frame + ".entry", "-side", "left", "-fill", "x", "-expand", 1,
                 "-ipady", 6});
    const auto browse = [&app, current_folder, folder_var] {
        // Starts where the dialog opened, not at the field's present text.
        const auto chosen = app.dialogs().choose_directory("", current_folder);
        // A cancelled chooser gives no folder or an empty one; the field then keeps its text.
        if (chosen && !chosen->empty()) {
            folder_var->set(*chosen);
        }
    };
    // X11's Tk rings buttons in its own grey; in the dialog's colour the ring disappears.
    interp.call({"button", folder_frame + ".browse", "-text", app.t("browse"), "-font",
                 app._font(9), "-bg", COLORS.bg_secondary, "-fg", COLORS.text, "-relief", "flat",
                 "-padx", 10, "-highlightbackground", COLORS.bg, "-command",
                 interp.command([browse](const auto&) { browse(); }, win)});
    interp.call({"pack", folder_frame + ".browse", "-side", "left", "-padx", tk::Word{5, 0}});
    // The caller needs the variable, not the entry's path, to read the folder at save time.
    return folder_var;
}

// The running version and the button that checks for a newer one.
void build_version_row(TarveloApp& app, const std::string& win, const std::string& form) {
    tk::Interp& interp = app.interp();
    const std::string version_row = form + ".version";
    interp.call({"frame", version_row, "-bg", COLORS.bg});
    interp.call({"pack", version_row, "-fill", "x", "-pady", tk::Word{20, 0}});
    // Shows the version compiled into the program, the same constant that the "no updates" box
    // names.
    interp.call({"label", version_row + ".text", "-text",
                 app.t("current_version") + ": v" + std::string(core::APP_VERSION), "-font",
                 app._font(10), "-bg", COLORS.bg, "-fg", COLORS.text_secondary});
    interp.call({"pack", version_row + ".text", "-side", "left"});
    // The check runs while this dialog stays open. The maintenance object is fetched at the click,
    // not when the dialog is built.
    interp.call({"button",
                 version_row + ".check",
                 "-text",
                 app.t("check_updates"),
                 "-font",
                 app._font(9),
                 "-bg",
                 COLORS.bg_secondary,
                 "-fg",
                 COLORS.accent,
                 "-relief",
                 "flat",
                 "-padx",
                 12,
                 "-pady",
                 4,
                 "-highlightbackground",
                 COLORS.bg,
                 "-command",
                 interp.command([&app](const auto&) { app.maintenance().check_updates(); }, win)});
    interp.call({"pack", version_row + ".check", "-side", "right"});
}

}  // namespace

// `consequence` is a whole sentence, placed after the file's path and a full stop, that tells the
// user what the failed save means for them.
void TarveloApp::_report_unsaved_settings(std::string_view consequence) {
    _dialogs.show_error(app_name, "The settings could not be saved to " + settings.file().string() +
                                      ". " + std::string(consequence));
}

std::string TarveloApp::_show_settings() {
    // A fresh name for each dialog, so opening another does not collide with a widget path still
    // in use.
    const std::string win = _interp.unique_name(".settings");
    _interp.call({"toplevel", win});
    _interp.call({"wm", "title", win, t("settings")});
    _interp.call({"wm", "geometry", win, "500x300"});
    _interp.call({win, "configure", "-bg", COLORS.bg});
    // Transient ties the dialog to the main window for the window manager; the grab sends the
    // program's mouse and keyboard input to the dialog until it is destroyed.
    _interp.call({"wm", "transient", win, root});
    _interp.call({"grab", "set", win});

    _interp.call({"label", win + ".heading", "-text", t("settings"), "-font", _font(16, {"bold"}),
                  "-bg", COLORS.bg, "-fg", COLORS.text});
    _interp.call({"pack", win + ".heading", "-pady", 15});
    const std::string form = win + ".form";
    _interp.call({"frame", form, "-bg", COLORS.bg});
    _interp.call({"pack", form, "-fill", "x", "-padx", 30});
    const auto folder_var = build_folder_row(*this, win, form);
    build_version_row(*this, win, form);

    // The captures are copies, apart from `this`, because the command runs after _show_settings
    // has returned.
    const auto save_settings = [this, win, folder_var] {
        const std::string folder = folder_var->get();
        // The folder is made before the setting is stored, so a path that cannot be used never
        // replaces the working one.
        try {
            prepare_download_folder(folder);
        } catch (const std::exception& error) {
            // The dialog stays open for the user to correct the folder.
            _dialogs.show_error(app_name, error.what());
            return;
        }
        // A failed write is reported but does not keep the dialog open: the new folder already
        // applies to this session.
        if (!settings.set(core::keys::DOWNLOAD_FOLDER, folder)) {
            _report_unsaved_settings(
                "The new download folder is used only until the program closes.");
        }
        _interp.call({"destroy", win});
    };
    _interp.call({"button",
                  win + ".save",
                  "-text",
                  t("save"),
                  "-font",
                  _font(10, {"bold"}),
                  "-bg",
                  COLORS.accent,
                  "-fg",
                  "white",
                  "-relief",
                  "flat",
                  "-padx",
                  30,
                  "-pady",
                  8,
                  "-highlightbackground",
                  COLORS.bg,
                  "-command",
                  _interp.command([save_settings](const auto&) { save_settings(); }, win)});
    _interp.call({"pack", win + ".save", "-pady", 20});
    // The path lets the caller reach the dialog, which is still open at this point.
    return win;
}

}  // namespace tarvelo::gui
