/*
 * Takes a chosen media file through one background conversion and shows how it goes. Choosing a
 * file stores its path and starts a probe, whose answer supplies the duration behind the
 * percentage. _conv_start copies the fields into a settings value and hands the work to _tool_run,
 * whose events reach the widgets only as posts to begin_determinate and set_progress. finish
 * receives the result and puts the controls back.
 */
#include "core/media/conversion.h"
#include "gui/converter/converter_screen.h"

namespace tarvelo::gui {
namespace {

namespace fs = std::filesystem;
namespace media = core::media;

// The first row is the union of the video and audio rows, so a new extension goes in two places:
// *.mkv, for example, is in the first and second rows.
const std::vector<tk::FileType> MEDIA_FILE_TYPES{
    {"Media files",
     {"*.mp4", "*.avi", "*.mkv", "*.mov", "*.webm", "*.mp3", "*.wav", "*.aac", "*.ogg", "*.flac",
      "*.m4a", "*.wma", "*.wmv", "*.flv", "*.3gp"}},
    {"Video files", {"*.mp4", "*.avi", "*.mkv", "*.mov", "*.webm", "*.wmv", "*.flv", "*.3gp"}},
    {"Audio files", {"*.mp3", "*.wav", "*.aac", "*.ogg", "*.flac", "*.m4a", "*.wma"}},
    {"All files", {"*.*"}},
};

}  // namespace

std::optional<std::string> ConverterScreen::busy() const {
    return _conv_converting() ? std::optional<std::string>("conversion") : std::nullopt;
}

void ConverterScreen::stop() {
    _tool_run.stop();
}

void ConverterScreen::_conv_select_file() {
    const auto chosen = choose_input(_host, _host.t("conv_select_file"), MEDIA_FILE_TYPES,
                                     *_conv_file_var, *_conv_info_var);
    if (!chosen) {
        return;
    }
    _conv_file_path = *chosen;
    // Zeroed before the probe starts: a conversion begun before the answer arrives must not work
    // out percentages from the previous file's length.
    _conv_duration_total = 0;
    _probe.start(*chosen, [this](const auto& info) { show_probe(info); });
}

void ConverterScreen::show_probe(const std::optional<media::MediaInfo>& info) {
    // No info gives 0, which makes _conv_start run without a percentage rather than refuse the
    // file.
    _conv_duration_total = info ? info->duration : 0;
    const auto line =
        info ? media::info_line(*info, _host.t("duration"), _host.t("size")) : std::nullopt;
    _conv_info_var->set(line.value_or(""));
}

void ConverterScreen::_conv_start() {
    if (_conv_converting()) {
        return;
    }
    // The error_code overload makes a path that can't be checked count as missing instead of
    // throwing. The test also catches a file deleted since it was chosen.
    std::error_code error;
    if (!_conv_file_path || !fs::exists(*_conv_file_path, error)) {
        _conv_progress_var->set(_host.t("conv_no_file"));
        return;
    }
    media::ConversionSettings settings{.mode = _conv_mode->get(),
                                       .format = _conv_format_var->get(),
                                       .bitrate = _conv_br_var->get()};
    // The first list entry leaves settings.resolution unset. The mode is tested too because the
    // combo keeps its value while disabled: a size picked under "video" must not follow the user
    // into "audio".
    const std::string resolution = _conv_res_var->get();
    if (settings.mode == "video" && !resolution.empty() &&
        resolution != media::CONVERTER_RESOLUTIONS.front()) {
        settings.resolution = resolution;
    }
    const fs::path input = *_conv_file_path;
    RunStart start;
    // Done before the controls change, so a failure here leaves a message and no half-started run
    // to undo.
    try {
        const std::string base = media::base_name(input);
        start = prepare_run(_conv_out_dir->get(),
                            [&](int n) { return media::converted_name(base, settings.format, n); });
    } catch (const std::exception& failure) {
        show_failure(_host, *_conv_progress_var, _host.t("conv_error"), failure.what());
        return;
    }

    // A copy, because choosing another file during the run resets the member.
    const double duration = _conv_duration_total;
    show_run_started(_host.interp, _conv_action, duration > 0);
    _conv_progress_var->set(_host.t("conv_converting") + (duration > 0 ? " 0%" : ""));
    _tool_run.start(
        "converter",
        [this, start, settings, input, duration](core::jobs::JobControl& control,
                                                 const JobReporter& reporter) {
            // The events hold reporter by reference, so they are good only during this call.
            // percent is captured by value because its post runs later.
            const media::ConversionEvents events{
                .on_determinate = [this,
                                   &reporter] { reporter.post([this] { begin_determinate(); }); },
                .on_percent =
                    [this, &reporter](int percent) {
                        reporter.post([this, percent] { set_progress(percent); });
                    },
            };
            return media::run_conversion(start.ffmpeg, settings, input, std::move(*start.output),
                                         duration, control, events);
        },
        [this](const media::MediaResult& result) { finish(result); });
}

void ConverterScreen::begin_determinate() {
    show_bar_determinate(_host.interp, _conv_action);
}

void ConverterScreen::set_progress(int percent) {
    _host.interp.call({_conv_action.bar, "configure", "-value", percent});
    _conv_progress_var->set(_host.t("conv_converting") + " " + std::to_string(percent) + "%");
}

void ConverterScreen::finish(const media::MediaResult& result) {
    // Comes before the switch so that a failed or cancelled run also gives the controls back.
    show_run_ended(_host.interp, _conv_action);
    switch (result.end) {
        case media::MediaResult::End::done:
            _conv_progress_var->set(_host.t("conv_done"));
            _host.show_status(_host.t("conv_done"), "success");
            reveal_output(result.output);
            break;
        case media::MediaResult::End::failed:
            show_failure(_host, *_conv_progress_var, _host.t("conv_error"), result.message);
            break;
        case media::MediaResult::End::cancelled:
            _conv_progress_var->set("");
            break;
    }
}

}  // namespace tarvelo::gui
