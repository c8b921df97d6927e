#pragma once

#include <functional>
#include <string>

#include "core/speech_tools/recognizer.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen_host.h"

// A recognition's progress as a status text: the model's download as "Downloading model
// {size}: {percent}%" at most four times a second, then the text of the job's own
// stage once the model is loaded.
namespace tarvelo::gui {

class SpeechProgress {
  public:
    // `show` runs on the Tk thread through `reporter`, so only while the job is current.
    SpeechProgress(ScreenHost& host, const JobReporter& reporter, std::string model_size,
                   std::string working_text, std::function<void(const std::string&)> show);

    // For the worker: hands each report to the gate. Any thread.
    core::RecognitionProgressSink sink() const;

  private:
    LatestReportGate<core::RecognitionProgress> _gate;
};

// The label of one report: the download's share of `model_size`, or `working_text`.
std::string speech_progress_text(const ScreenHost& host, const core::RecognitionProgress& report,
                                 const std::string& model_size, const std::string& working_text);

}  // namespace tarvelo::gui
