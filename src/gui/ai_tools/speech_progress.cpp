/*
 * Turns recognition reports into status texts and passes them to the caller's function at a
 * limited rate. The worker calls the function from sink(), which offers each report to the gate;
 * the gate's callback then builds the text and shows it.
 */
#include "gui/ai_tools/speech_progress.h"

#include <algorithm>

namespace tarvelo::gui {

namespace {

// Four labels a second are enough to follow a download.
constexpr std::chrono::milliseconds PROGRESS_INTERVAL{250};

}  // namespace

std::string speech_progress_text(const ScreenHost& host, const core::RecognitionProgress& report,
                                 const std::string& model_size, const std::string& working_text) {
    if (report.stage == core::RecognitionProgress::Stage::recognizing) {
        return working_text;
    }
    // The cap keeps the share at 100 or below, and a total of 0 gives 0 instead of dividing by it.
    // 50 of 200 bytes gives 25.
    const std::uint64_t done = std::min(report.bytes, report.total);
    const std::uint64_t percent = report.total == 0 ? 0 : done * 100 / report.total;
    return host.t("ai_model_downloading",
                  {{"size", model_size}, {"percent", static_cast<long long>(percent)}});
}

SpeechProgress::SpeechProgress(ScreenHost& host, const JobReporter& reporter,
                               std::string model_size, std::string working_text,
                               std::function<void(const std::string&)> show)
    : _gate(host.interp, reporter, PROGRESS_INTERVAL,
            [&host, model_size = std::move(model_size), working_text = std::move(working_text),
             show = std::move(show)](const core::RecognitionProgress& report) {
                show(speech_progress_text(host, report, model_size, working_text));
            }) {}

core::RecognitionProgressSink SpeechProgress::sink() const {
    // Holds its own copy of the gate, so it does not refer to this object.
    return [gate = _gate](const core::RecognitionProgress& report) { gate.offer(report); };
}

}  // namespace tarvelo::gui
