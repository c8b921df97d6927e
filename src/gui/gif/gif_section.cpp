/*
 * Builds the GIF section's widgets from top to bottom and takes them down again. The fields are
 * tied to Tk variables kept as members, which the generating code reads later, so a variable is
 * made before the widget that shows it. Button callbacks hold a plain pointer to the screen, which
 * is why the destructor removes the section.
 */
#include "core/folders.h"
#include "core/media/gif_generation.h"
#include "gui/gif/gif_screen.h"
#include "gui/kit/colors.h"

namespace tarvelo::gui {

GifScreen::~GifScreen() {
    // Ends the token first, so a result posted by a worker finds the screen gone and does not
    // touch its variables or widgets. The section is destroyed while the members its widgets use
    // still exist.
    _alive.end();
    tk::destroy_if_exists(_host.interp, _section);
}

std::string GifScreen::_build_gif_section(const std::string& parent) {
    tk::Interp& interp = _host.interp;
    const ToolCard card = build_tool_card(_host, parent, "gif", "gif", _host.t("gif_title"));
    _section = card.section;
    const std::string& body = card.body;

    tool_caption(_host, body + ".input", body, _host.t("gif_select_video"), 10,
                 COLORS.text_secondary);
    interp.call({"pack", body + ".input", "-anchor", "w", "-pady", tk::Word{0, 4}});
    // Starts with the "no file" text, which serves as the placeholder until a video is chosen.
    _gif_file_var = std::make_unique<tk::Var>(interp, _host.t("gif_no_file"));
    build_file_row(_host, body, *_gif_file_var, _host.t("browse"), [this] { _gif_select_file(); });
    _gif_info_var = std::make_unique<tk::Var>(interp, "");
    build_info_line(_host, body, *_gif_info_var);

    const std::string params = body + ".params";
    interp.call({"frame", params, "-bg", COLORS.bg_card});
    interp.call({"pack", params, "-fill", "x", "-pady", tk::Word{0, 10}});
    // Makes one captioned column in the parameter row and returns its frame for the caller to put
    // a field in. Columns are packed from the left, so the order of the calls is the order on
    // screen; anchoring at the top keeps the captions level when the fields differ in height.
    const auto column = [&](const char* name, const char* caption_key) {
        const std::string col = params + "." + name;
        interp.call({"frame", col, "-bg", COLORS.bg_card});
        interp.call({"pack", col, "-side", "left", "-anchor", "n", "-padx", tk::Word{0, 16}});
        interp.call({"label", col + ".caption", "-text", _host.t(caption_key), "-font",
                     _host.font(9), "-bg", COLORS.bg_card, "-fg", COLORS.text_muted});
        interp.call({"pack", col + ".caption", "-anchor", "w"});
        return col;
    };
    // Takes the member itself by reference, because it creates the variable there: a local one
    // would end with the call and leave the entry without its value. The text is free; it is
    // checked only when generating starts.
    const auto time_field = [&](const char* name, const char* caption_key,
                                std::unique_ptr<tk::Var>& var, const char* initial) {
        const std::string col = column(name, caption_key);
        var = std::make_unique<tk::Var>(interp, initial);
        // With a flat relief the border of 4 is just space around the text. The visible outline is
        // the highlight ring of 1 pixel, which turns to the accent colour when the entry has the
        // focus.
        interp.call({"entry",
                     col + ".field",
                     "-textvariable",
                     var->name(),
                     "-width",
                     8,
                     "-font",
                     _host.font(10),
                     "-fg",
                     COLORS.text,
                     "-bg",
                     COLORS.bg_input,
                     "-relief",
                     "flat",
                     "-borderwidth",
                     4,
                     "-highlightthickness",
                     1,
                     "-highlightbackground",
                     COLORS.border,
                     "-highlightcolor",
                     COLORS.accent});
        interp.call({"pack", col + ".field", "-anchor", "w", "-ipady", 0, "-pady", tk::Word{2, 0}});
    };
    // Like time_field, but read-only, so the user can pick from `values` and not type. The initial
    // text is set apart from the list; when changing the options, keep it one of them.
    const auto choice = [&](const char* name, const char* caption_key,
                            std::unique_ptr<tk::Var>& var, const char* initial,
                            const std::vector<std::string>& values) {
        const std::string col = column(name, caption_key);
        var = std::make_unique<tk::Var>(interp, initial);
        const auto combo = _host.kit._rounded_combo(col, values,
                                                    {.textvariable = var.get(),
                                                     .state = "readonly",
                                                     .font = {std::string(UI_FAMILY), 10, {}},
                                                     .radius = 9});
        interp.call({"pack", combo->canvas(), "-anchor", "w", "-pady", tk::Word{2, 0}});
    };
    // The range starts as 0 to 5 and the end is replaced once a chosen video has been probed.
    time_field("start", "gif_start_time", _gif_start, "0");
    time_field("end", "gif_end_time", _gif_end, "5");
    choice("fps", "gif_fps", _gif_fps, "12", core::media::GIF_FPS_OPTIONS);
    choice("width", "gif_width", _gif_width, "480", core::media::GIF_WIDTH_OPTIONS);

    _gif_out_dir = std::make_unique<tk::Var>(interp, core::default_download_dir_or_empty());
    build_folder_block(_host, body, _host.t("gif_output_folder"), *_gif_out_dir,
                       [this] { _gif_browse_output(); });
    _gif_progress_var = std::make_unique<tk::Var>(interp, "");
    // The action row takes the progress variable by reference, so that is made first. The returned
    // handles are kept because starting and ending a run change these controls.
    _gif_action = build_action_row(
        _host, body, _host.t("gif_generate"), [this] { _gif_start_generate(); },
        *_gif_progress_var);
    return _section;
}

void GifScreen::_gif_browse_output() {
    choose_output_folder(_host, _host.t("gif_output_folder"), *_gif_out_dir);
}

}  // namespace tarvelo::gui
