#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/recorder/capture_commands.h"
#include "core/speech_tools/voice_translation_job.h"
#include "gui/ai_tools/ai_tools_screen.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen.h"
#include "gui/kit/widget_kit.h"
#include "platform/folders.h"
#include "tk/var.h"

namespace tarvelo::gui {

// The English voices of the spoken output: label shown, voice asked of the service.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 8> AI_VT_EN_VOICES = {{
    {"Jenny (Female)", "en-US-JennyNeural"},
    {"Aria (Female)", "en-US-AriaNeural"},
    {"Michelle (Female)", "en-US-MichelleNeural"},
    {"Emma (Female)", "en-US-EmmaNeural"},
    {"Guy (Male)", "en-US-GuyNeural"},
    {"Christopher (Male)", "en-US-ChristopherNeural"},
    {"Andrew (Male)", "en-US-AndrewNeural"},
    {"Brian (Male)", "en-US-BrianNeural"},
}};

// "M:SS" of a recording's running time: whole minutes without bound, then seconds.
std::string recording_clock(double elapsed_seconds);

// The voice translator: records a microphone into a private temporary MP3, then a job
// on a worker turns the speech into text (as spoken, or in English), saves it beside
// the chosen folder's other files and, in translate mode, can speak it into an MP3.
// Tk thread only; workers and the recording reach it only by posts carrying their
// identity, so nothing of an ended recording or job changes the screen.
class VoiceTranslatorScreen : public Screen {
  public:
    explicit VoiceTranslatorScreen(AiToolsScreen& section);
    ~VoiceTranslatorScreen() override;

    std::string build(const std::string& parent) override { return _build_ai_translator(parent); }
    // "recording" while the microphone records, "voice translation" while a job runs.
    std::optional<std::string> busy() const override;
    // The window is closing: the recording is finished and waited for, a job is
    // cancelled (busy() names it until its worker has unwound), and the temporary
    // recording removed.
    void stop() override;

    std::string _build_ai_translator(const std::string& parent);
    // A new microphone scan on a worker; the scan started last decides the list.
    void _ai_vt_refresh_mics();
    // Enables the voice and the MP3 box in translate mode only.
    void _ai_vt_on_mode_change();
    // Record, Stop, or nothing while a recording is processed.
    void _ai_vt_toggle();
    void _ai_vt_recorded(const std::filesystem::path& rec_path);
    void _ai_vt_done(const std::string& text, const std::filesystem::path& txt_path);
    void _ai_vt_error(const std::string& message);
    void _ai_vt_reset_button();
    void _ai_vt_copy();

    bool translate_mode() const;

    std::vector<std::string> _ai_vt_mode_labels;
    std::unique_ptr<tk::Var> _ai_vt_mode;
    std::unique_ptr<tk::Var> _ai_vt_lang;
    std::unique_ptr<tk::Var> _ai_vt_model;
    std::unique_ptr<tk::Var> _ai_vt_mic;
    std::unique_ptr<tk::Var> _ai_vt_voice;
    std::unique_ptr<tk::Var> _ai_vt_gen_audio;
    std::unique_ptr<tk::Var> _ai_vt_out_dir;
    std::unique_ptr<tk::Var> _ai_vt_progress;
    std::string _ai_vt_mode_combo;
    std::string _ai_vt_mic_combo;
    std::string _ai_vt_voice_combo;
    std::string _ai_vt_voice_label;
    std::string _ai_vt_gen_audio_chk;
    std::string _ai_vt_text;
    std::string _ai_vt_bar;
    std::shared_ptr<RoundButton> _ai_vt_btn;
    std::shared_ptr<MicRecording> _ai_vt_task;
    bool _ai_vt_busy = false;

  private:
    void build_first_row(const std::string& column);
    void build_second_row(const std::string& column);
    void build_result(const std::string& column);
    void apply_scan(const std::vector<core::CaptureDevice>& devices);
    // Makes the private folder, the command and the recording, and starts it; throws
    // when one of them cannot be had.
    void start_recording(const core::CaptureDevice& device);
    // The screen back to idle, the reason on its label and the detail in the log.
    void record_start_failed(const std::string& detail, const std::string& reason);
    void show_recording_time(const std::string& clock);
    void start_job(core::VoiceTranslationRequest request);
    void audio_failed(const std::string& text, const std::filesystem::path& txt_path,
                      const core::AudioFailure& failure);
    void back_to_idle();
    std::string voice_id() const;

    AiToolsScreen& _section;
    ScreenHost& _host;
    std::string _frame;
    std::vector<std::shared_ptr<RoundedField>> _combos;
    // The microphones seen, by the label shown: what ffmpeg records from.
    std::map<std::string, core::CaptureDevice, std::less<>> _mic_inputs;
    std::uint64_t _scans_started = 0;
    // The running recording (0 when none), whether Stop was pressed, and its folder.
    std::uint64_t _recording = 0;
    std::uint64_t _recordings_started = 0;
    bool _stopping = false;
    std::shared_ptr<platform::TempDir> _rec_dir;
    // The running job (0 when none), its recording's folder and its cancel.
    std::uint64_t _job = 0;
    std::filesystem::path _job_folder;
    std::uint64_t _jobs_started = 0;
    std::stop_source _cancel;
    LifetimeToken _alive;
};

}  // namespace tarvelo::gui
