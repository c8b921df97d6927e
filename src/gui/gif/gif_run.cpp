/*
 * Runs the GIF section once its widgets exist, since the Tk variables used here are made by
 * _build_gif_section. Choosing a video starts a probe that fills in the info line and the end
 * time. Generating checks the file, the fields and the output folder in turn, then hands the work
 * to a worker whose outcome comes back to finish(). Refusals, progress and results share one line
 * of text.
 */
#include "core/media/gif_generation.h"
#include "gui/gif/gif_screen.h"
#include "support/text.h"

namespace tarvelo::gui {
namespace {

namespace fs = std::filesystem;
namespace media = core::media;

const std::vector<tk::FileType> VIDEO_FILE_TYPES{
    {"Video files", {"*.mp4", "*.avi", "*.mkv", "*.mov", "*.webm", "*.wmv", "*.flv", "*.3gp"}},
    {"All files", {"*.*"}},
};

}  // namespace

std::optional<std::string> GifScreen::busy() const {
    return _gif_generating() ? std::optional<std::string>("GIF") : std::nullopt;
}

void GifScreen::stop() {
    _tool_run.stop();
}

void GifScreen::_gif_select_file() {
    const auto chosen = choose_input(_host, _host.t("gif_select_video"), VIDEO_FILE_TYPES,
                                     *_gif_file_var, *_gif_info_var);
    // A cancelled choice leaves the earlier path in place, and no probe starts.
    if (!chosen) {
        return;
    }
    _gif_file_path = *chosen;
    _probe.start(*chosen, [this](const auto& info) { show_probe(info); });
}

void GifScreen::show_probe(const std::optional<media::MediaInfo>& info) {
    const auto line = info ? media::info_line(*info, _host.t("duration")) : std::nullopt;
    _gif_info_var->set(line.value_or(""));
    // The end time is replaced only when the probe gave a usable line; otherwise what the field
    // holds stays.
    if (line) {
        _gif_end->set(media::suggested_end(info->duration));
    }
}

void GifScreen::_gif_start_generate() {
    if (_gif_generating()) {
        return;
    }
    std::error_code error;
    // The file may have gone since it was chosen, so it is looked up again. With an error code,
    // exists() returns false on a failed lookup instead of throwing, and the user sees the same
    // message.
    if (!_gif_file_path || !fs::exists(*_gif_file_path, error)) {
        _gif_progress_var->set(_host.t("gif_no_file"));
        return;
    }
    const media::GifFields fields = media::read_gif_fields(_gif_start->get(), _gif_end->get(),
                                                           _gif_fps->get(), _gif_width->get());
    if (!fields.settings) {
        _gif_progress_var->set(fields.refusal);
        return;
    }
    // The worker gets its own copy of the path, because another video may be chosen while the run
    // goes on.
    const fs::path input = *_gif_file_path;
    RunStart start;
    try {
        const std::string base = media::base_name(input);
        start = prepare_run(_gif_out_dir->get(), [&](int n) { return media::gif_name(base, n); });
    } catch (const std::exception& failure) {
        show_failure(_host, *_gif_progress_var, _host.t("gif_error"), failure.what());
        return;
    }

    // Reached only after the checks have passed, so a refused press leaves the button and the bar
    // untouched.
    show_run_started(_host.interp, _gif_action, false);
    _gif_progress_var->set(_host.t("gif_generating"));
    // The first function runs on the worker and therefore captures values, not the screen; the
    // second may touch widgets because it runs on the Tk thread.
    _tool_run.start(
        "gif",
        [start, settings = *fields.settings, input](core::jobs::JobControl& control,
                                                    const JobReporter&) {
            return media::make_gif(start.ffmpeg, settings, input, std::move(*start.output),
                                   control);
        },
        [this](const media::MediaResult& result) { finish(result); });
}

void GifScreen::finish(const media::MediaResult& result) {
    // Done before the outcome is looked at, so failed and cancelled runs reset the controls too.
    show_run_ended(_host.interp, _gif_action);
    switch (result.end) {
        case media::MediaResult::End::done: {
            std::error_code error;
            const auto bytes = fs::file_size(result.output, error);
            // 1048576 is 1024 x 1024, so 2621440 bytes show as 2.5 MB. If the size cannot be read
            // the run still counts as done and shows 0.0.
            const double megabytes = error ? 0.0 : static_cast<double>(bytes) / 1048576.0;
            _gif_progress_var->set(_host.t("gif_done") + " (" + support::one_decimal(megabytes) +
                                   " MB)");
            _host.show_status(_host.t("gif_done"), "success");
            reveal_output(result.output);
            break;
        }
        case media::MediaResult::End::failed:
            show_failure(_host, *_gif_progress_var, _host.t("gif_error"), result.message);
            break;
        case media::MediaResult::End::cancelled:
            // Clears the text that said a GIF was being made; a cancelled run is not reported as a
            // failure.
            _gif_progress_var->set("");
            break;
    }
}

}  // namespace tarvelo::gui
