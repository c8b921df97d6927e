#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/voice/tts_job.h"
#include "core/voice/voice_catalog.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen.h"
#include "gui/frame/screen_host.h"
#include "gui/kit/widget_kit.h"
#include "tk/var.h"

namespace tarvelo::gui {

class AiToolsScreen;

// The service a job would speak to, or nullopt when speech cannot work in this build.
using VoiceServiceProbe = std::function<std::optional<core::voice::VoiceService>()>;

// The service built into the program, when its address is usable.
std::optional<core::voice::VoiceService> built_in_voice_service_probe();

struct TtsScreenOptions {
    // Asked at each start; tests point it at a local service.
    VoiceServiceProbe voice_service = built_in_voice_service_probe;
    // Every job's limits (tests shrink them).
    core::voice::VoiceLimits limits{};
};

// The text-to-speech sub-tool of the AI tools section: a text box, the voice chosen by
// country, voice and speed, the output folder, and the Generate button that speaks the
// text into an MP3 there. The section's module check and folder chooser serve it.
// Tk thread only; the speech runs on the job's own worker, whose one outcome comes back
// by a post. Country, voice and speed are kept by their index in the catalogue: the flag
// emoji of the country labels do not come back from Tk byte for byte.
class TtsScreen : public Screen {
  public:
    explicit TtsScreen(AiToolsScreen& section, TtsScreenOptions options = {});
    // Cancels a running job; its file is not kept.
    ~TtsScreen() override;

    std::string build(const std::string& parent) override { return _build_ai_tts(parent); }
    // "a speech job" while one runs, and after stop() until its worker has ended.
    std::optional<std::string> busy() const override;
    // Cancels a running job (its connection closed, its temporary file removed) and
    // returns to rest at once.
    void stop() override;

    // Builds the screen in a new frame on `parent` and returns that frame, unpacked.
    std::string _build_ai_tts(const std::string& parent);
    // Empties the box when it holds only the placeholder.
    void _ai_tts_on_text_focus();
    // Lists the chosen country's voices and selects the first; a country text that is
    // not in the catalogue changes nothing.
    void _ai_tts_on_country_change();
    // The service's name of the chosen voice.
    std::string _ai_tts_get_voice_id() const;

    // Starts a job from what the screen shows. A running job, a box without text, a
    // missing speech module and an empty output folder refuse it with a word in the
    // status text only.
    void _ai_tts_start();
    void _work(core::voice::TtsJobRequest request, core::voice::VoiceService service);
    void _ai_tts_done(const std::filesystem::path& path);
    void _ai_tts_error(const std::string& msg);

    // Widgets and variables, for the section and for tests.
    std::string _ai_tts_text_widget;
    std::string _ai_tts_country_combo;
    std::string _ai_tts_voice_combo;
    std::string _ai_tts_rate_combo;
    std::string _ai_tts_voice_canvas;
    std::string _ai_tts_out_entry;
    std::string _ai_tts_status_label;
    std::string _ai_tts_bar;
    std::shared_ptr<RoundButton> _ai_tts_btn;
    std::unique_ptr<tk::Var> _ai_tts_country;
    std::unique_ptr<tk::Var> _ai_tts_voice;
    std::unique_ptr<tk::Var> _ai_tts_rate;
    std::unique_ptr<tk::Var> _ai_tts_out_dir;
    std::unique_ptr<tk::Var> _ai_tts_progress;
    bool _ai_tts_busy = false;
    // The voices of the country applied last; null before the first country change.
    const std::vector<core::voice::TtsVoice>* _tts_voice_map = nullptr;

  private:
    void build_text_box(const std::string& inner);
    void build_voice_row(const std::string& inner);
    void build_output_block(const std::string& inner);
    void build_button_row(const std::string& inner);
    std::string build_column(const std::string& row, const std::string& caption_key, int gap_right);
    bool is_placeholder(const std::string& stripped) const;
    std::string typed_text() const;
    std::string chosen_rate() const;
    // Back to rest: flag cleared, button enabled, bar hidden, the job let go.
    void end_job();

    AiToolsScreen& _section;
    ScreenHost& _host;
    tk::Interp& _interp;
    WidgetKit& _kit;
    const TtsScreenOptions _options;
    std::string _frame;
    // The placeholder as it was inserted: after a change of language it still counts
    // as no text.
    std::string _placeholder;
    std::unique_ptr<core::voice::TtsJob> _job;
    std::uint64_t _job_id = 0;
    // Jobs cancelled by stop() whose workers have not ended yet.
    std::shared_ptr<std::atomic<int>> _unwinding = std::make_shared<std::atomic<int>>(0);
    LifetimeToken _alive;  // whatever a worker posts checks it
};

}  // namespace tarvelo::gui
