#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/speech_tools/transcription_job.h"
#include "gui/ai_tools/ai_tools_screen.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen.h"
#include "gui/kit/widget_kit.h"
#include "tk/var.h"

namespace tarvelo::gui {

// The choices both speech sub-tools offer, shown as they are and handed on as shown.
extern const std::vector<std::string> AI_MODEL_SIZES;       // "tiny" ... "large-v3"
extern const std::vector<std::string> AI_SPOKEN_LANGUAGES;  // "auto", then 13 codes

// The fixed English text when speech recognition cannot be used.
inline constexpr const char* FASTER_WHISPER_MISSING =
    "Error: faster-whisper module not found. Please reinstall the application.";

// The transcriber: a media file, model size, spoken language, output format and folder,
// a start button, and a job on a worker that writes the transcript beside nothing else.
// Tk thread only; the job reaches the screen only by posts carrying its identity.
class TranscriberScreen : public Screen {
  public:
    explicit TranscriberScreen(AiToolsScreen& section);
    // Cancels a running job; nothing of it reaches the screen afterwards.
    ~TranscriberScreen() override;

    std::string build(const std::string& parent) override { return _build_ai_transcriber(parent); }
    // "transcription" while a job runs.
    std::optional<std::string> busy() const override;
    // Cancels the running job (the window is closing); busy() names it until its
    // worker has unwound.
    void stop() override;

    std::string _build_ai_transcriber(const std::string& parent);
    // Asks for the media file; a chosen one is kept and shown by name.
    void _ai_trans_browse();
    // Starts a job unless one runs, no file is chosen or it is gone, recognition is
    // missing, or no output folder is set (each said on the status label). A failing module check
    // is thrown on, nothing changed.
    void _ai_trans_start();
    void _ai_trans_done(const std::filesystem::path& path);
    void _ai_trans_error(const std::string& message);

    std::optional<std::filesystem::path> _ai_trans_file_path;
    std::unique_ptr<tk::Var> _ai_trans_file_var;
    std::unique_ptr<tk::Var> _ai_trans_model;
    std::unique_ptr<tk::Var> _ai_trans_lang;
    std::unique_ptr<tk::Var> _ai_trans_fmt;
    std::unique_ptr<tk::Var> _ai_trans_out_dir;
    std::unique_ptr<tk::Var> _ai_trans_progress;
    std::shared_ptr<RoundButton> _ai_trans_btn;
    std::string _ai_trans_bar;
    bool _ai_trans_busy = false;

    // The widgets tests look at.
    const std::string& file_entry() const noexcept { return _file_entry; }
    const std::string& status_label() const noexcept { return _status_label; }

  private:
    void start_job(core::TranscriptionRequest request);
    // The job is over: the screen back to rest, the label left to the caller.
    void end_job();

    AiToolsScreen& _section;
    ScreenHost& _host;
    std::string _frame;
    std::string _file_entry;
    std::string _status_label;
    // The running job: its number (0 when none) and its cancel.
    std::uint64_t _job = 0;
    std::uint64_t _jobs_started = 0;
    std::stop_source _cancel;
    LifetimeToken _alive;
};

// The name shown for a chosen file: whole up to 55 characters, else its first 52 and
// "...". Bad UTF-8 shows as U+FFFD.
std::string shown_file_name(const std::filesystem::path& path);

}  // namespace tarvelo::gui
