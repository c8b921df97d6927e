/*
 * Builds the converter's card from top to bottom and keeps its fields in step with the chosen
 * mode. Each tk::Var is created before the widget that shows it, and the paths of the three combos
 * are kept so that they can be reconfigured later. The mode buttons share one command,
 * _conv_update_format_options, which swaps the format list and switches the resolution field on or
 * off. The file, folder and convert controls only call back into the screen, and a conversion
 * reads its settings from these variables when it starts.
 */
#include "core/folders.h"
#include "core/media/conversion.h"
#include "gui/converter/converter_screen.h"
#include "gui/kit/colors.h"

namespace tarvelo::gui {
namespace {

using core::media::CONVERTER_AUDIO_BITRATES;
using core::media::CONVERTER_AUDIO_FORMATS;
using core::media::CONVERTER_RESOLUTIONS;
using core::media::CONVERTER_VIDEO_FORMATS;

// One mode button. value does three jobs: it is the radiobutton's value, the mode string the
// conversion gets, and the last part of the widget's path. Tk therefore needs it to be free of
// dots and not to start with a capital.
struct ModeButton {
    const char* value;
    const char* text_key;
    std::string_view color;
};
// "video" is also compared literally in _conv_start and _conv_update_format_options, so renaming
// it here alone would turn off the resolution choice.
constexpr ModeButton MODE_BUTTONS[] = {
    {"video", "conv_mode_video", COLORS.brand},
    {"audio", "conv_mode_audio", COLORS.accent},
    {"extract", "conv_mode_extract", COLORS.success},
};

}  // namespace

ConverterScreen::~ConverterScreen() {
    // Ended before the widgets go, so that a post still queued from a worker finds the token ended
    // and doesn't reach for destroyed widgets or a dead screen.
    _alive.end();
    tk::destroy_if_exists(_host.interp, _section);
}

std::string ConverterScreen::_build_converter_section(const std::string& parent) {
    tk::Interp& interp = _host.interp;
    const ToolCard card =
        build_tool_card(_host, parent, "converter", "converter", _host.t("conv_title"));
    _section = card.section;
    const std::string& body = card.body;

    tool_caption(_host, body + ".input", body, _host.t("conv_input_file"), 10,
                 COLORS.text_secondary);
    interp.call({"pack", body + ".input", "-anchor", "w", "-pady", tk::Word{0, 4}});
    _conv_file_var = std::make_unique<tk::Var>(interp, _host.t("conv_no_file"));
    build_file_row(_host, body, *_conv_file_var, _host.t("conv_select_file"),
                   [this] { _conv_select_file(); });
    _conv_info_var = std::make_unique<tk::Var>(interp, "");
    build_info_line(_host, body, *_conv_info_var);

    const std::string modes = body + ".modes";
    interp.call({"frame", modes, "-bg", COLORS.bg_card});
    interp.call({"pack", modes, "-fill", "x", "-pady", tk::Word{0, 10}});
    tool_caption(_host, modes + ".caption", modes, _host.t("conv_output_format"), 10,
                 COLORS.text_secondary);
    interp.call({"pack", modes + ".caption", "-side", "left", "-padx", tk::Word{0, 10}});
    // The starting mode must match the starting state of the fields below, because nothing calls
    // _conv_update_format_options during the build: video formats, "mp4" and an enabled resolution
    // combo all belong to "video".
    _conv_mode = std::make_unique<tk::Var>(interp, "video");
    // Tk sets the variable before it runs a radiobutton's command, so the handler already reads
    // the new mode.
    const std::string on_mode =
        interp.command([this](const auto&) { _conv_update_format_options(); }, modes);
    for (const ModeButton& mode : MODE_BUTTONS) {
        const std::string button = modes + "." + mode.value;
        interp.call({"radiobutton",
                     button,
                     "-text",
                     "  " + _host.t(mode.text_key) + "  ",
                     "-variable",
                     _conv_mode->name(),
                     "-value",
                     mode.value,
                     "-font",
                     _host.font(9, {"bold"}),
                     "-bg",
                     mode.color,
                     "-selectcolor",
                     mode.color,
                     "-activebackground",
                     mode.color,
                     "-fg",
                     "#ffffff",
                     "-activeforeground",
                     "#ffffff",
                     "-indicatoron",
                     0,
                     "-padx",
                     12,
                     "-pady",
                     6,
                     "-relief",
                     "flat",
                     "-borderwidth",
                     0,
                     "-command",
                     on_mode});
        interp.call({"pack", button, "-side", "left", "-padx", 3});
    }

    const std::string options = body + ".options";
    interp.call({"frame", options, "-bg", COLORS.bg_card});
    interp.call({"pack", options, "-fill", "x", "-pady", tk::Word{0, 10}});
    // Builds one captioned combo in its own frame. It fills the caller's variable through the
    // reference, before the combo takes a pointer to it, and returns the inner field's path, which
    // is what later configure calls address. padx is the gap on the left only, so the first column
    // passes 0 and the others 20.
    const auto column = [&](const char* name, const std::string& caption, int padx,
                            std::unique_ptr<tk::Var>& var, const std::string& initial,
                            const std::vector<std::string>& values,
                            std::vector<std::string> size_values) {
        const std::string col = options + "." + name;
        interp.call({"frame", col, "-bg", COLORS.bg_card});
        interp.call({"pack", col, "-side", "left", "-padx", tk::Word{padx, 0}});
        tool_caption(_host, col + ".caption", col, caption, 9, COLORS.text_muted);
        interp.call({"pack", col + ".caption", "-anchor", "w"});
        var = std::make_unique<tk::Var>(interp, initial);
        const auto combo = _host.kit._rounded_combo(col, values,
                                                    {.textvariable = var.get(),
                                                     .state = "readonly",
                                                     .font = {std::string(UI_FAMILY), 10, {}},
                                                     .radius = 9,
                                                     .size_values = std::move(size_values)});
        interp.call({"pack", combo->canvas(), "-anchor", "w", "-pady", tk::Word{2, 0}});
        return combo->field();
    };
    // The format list changes with the mode, so the sizing values hold the video and audio names
    // together, while the list itself starts with the video ones. The other two lists never change
    // and pass none.
    std::vector<std::string> all_formats = CONVERTER_VIDEO_FORMATS;
    all_formats.insert(all_formats.end(), CONVERTER_AUDIO_FORMATS.begin(),
                       CONVERTER_AUDIO_FORMATS.end());
    _conv_format_combo = column("format", _host.t("format"), 0, _conv_format_var, "mp4",
                                CONVERTER_VIDEO_FORMATS, all_formats);
    _conv_res_combo = column("resolution", _host.t("conv_resolution"), 20, _conv_res_var,
                             CONVERTER_RESOLUTIONS.front(), CONVERTER_RESOLUTIONS, {});
    _conv_br_combo = column("bitrate", _host.t("conv_bitrate"), 20, _conv_br_var, "192",
                            CONVERTER_AUDIO_BITRATES, {});

    _conv_out_dir = std::make_unique<tk::Var>(interp, core::default_download_dir_or_empty());
    build_folder_block(_host, body, _host.t("conv_output_folder"), *_conv_out_dir,
                       [this] { _conv_browse_output(); });
    _conv_progress_var = std::make_unique<tk::Var>(interp, "");
    _conv_action = build_action_row(
        _host, body, _host.t("conv_convert"), [this] { _conv_start(); }, *_conv_progress_var);
    return _section;
}

// "audio" and "extract" both get the audio formats. The format is reset to the first of the new
// list on every call, since the old choice may not be in it: "mp4" left over from video mode would
// otherwise be passed on as an audio format. Both lists must have at least one entry for front().
void ConverterScreen::_conv_update_format_options() {
    const bool video = _conv_mode->get() == "video";
    const auto& formats = video ? CONVERTER_VIDEO_FORMATS : CONVERTER_AUDIO_FORMATS;
    _host.interp.call({_conv_format_combo, "configure", "-values", tk::Word(formats)});
    _conv_format_var->set(formats.front());
    // "readonly" allows picking from the list but no typing; "disabled" blocks both and leaves the
    // value in place, which is why _conv_start checks the mode before using it.
    _host.interp.call({_conv_res_combo, "configure", "-state", video ? "readonly" : "disabled"});
    _host.interp.call({_conv_br_combo, "configure", "-state", "readonly"});
}

void ConverterScreen::_conv_browse_output() {
    choose_output_folder(_host, _host.t("conv_output_folder"), *_conv_out_dir);
}

}  // namespace tarvelo::gui
