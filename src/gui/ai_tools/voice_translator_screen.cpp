/*
 * Builds the voice translator's form in Tk, keeps its controls in step with the chosen mode, lists
 * the microphones and ends running work when the screen goes away. The build comes first: the
 * widget paths and Tk variables it stores in members are what the later handlers read and write. A
 * microphone scan runs on its own thread and hands its result back through a JobReporter, so
 * widgets are touched on the Tk thread alone. One status label, fed by the progress variable,
 * serves the scan, the copy button and the rest of the screen.
 */
#include "gui/ai_tools/voice_translator_screen.h"

#include <thread>

#include "core/folders.h"
#include "core/voice/text_chunks.h"
#include "gui/ai_tools/sub_tool_layout.h"
#include "gui/ai_tools/transcriber_screen.h"
#include "gui/kit/colors.h"
#include "tk/clipboard.h"

namespace tarvelo::gui {

namespace {

// What the microphone combo is sized by: the longest name a system usually gives.
constexpr const char* MIC_SIZE_TEXT = "Micrófono predeterminado del sistema";

// Labels in table order, so a position in the voice combo is also a row of AI_VT_EN_VOICES.
std::vector<std::string> voice_labels() {
    std::vector<std::string> labels;
    for (const auto& [label, id] : AI_VT_EN_VOICES) {
        labels.emplace_back(label);
    }
    return labels;
}

}  // namespace

// Creates no widget; that waits for the build. Section and host are held by reference and must
// outlive the screen.
VoiceTranslatorScreen::VoiceTranslatorScreen(AiToolsScreen& section)
    : _section(section), _host(section.host()) {}

// The lifetime token ends first, so that a post from a detached scan or a job still unwinding
// finds the screen gone instead of calling into freed members. Only then are the job cancelled and
// the recording waited for, five seconds at most.
VoiceTranslatorScreen::~VoiceTranslatorScreen() {
    _alive.end();
    _cancel.request_stop();
    if (_ai_vt_task) {
        // Its outcome reaches nobody; the recording ends with its folder.
        _ai_vt_task->stop_and_wait(std::chrono::seconds(5));
    }
    // The frame may never have been built, or may have gone with its parent window, hence the
    // tolerant destroy.
    tk::destroy_if_exists(_host.interp, _frame);
}

// A recording is named before a job; nullopt means that the screen holds nothing up.
std::optional<std::string> VoiceTranslatorScreen::busy() const {
    if (_ai_vt_task) {
        return "recording";
    }
    if (_ai_vt_busy) {
        return "voice translation";
    }
    return std::nullopt;
}

// Blocks the Tk thread for up to five seconds while the recorder finishes. The stop request is
// final for this stop_source: once requested, it stays requested, and work started later needs a
// fresh source.
void VoiceTranslatorScreen::stop() {
    _cancel.request_stop();
    if (_ai_vt_task) {
        _ai_vt_task->stop_and_wait(std::chrono::seconds(5));
        _ai_vt_task.reset();
    }
    // Zero is the "none" identity, so a late post carrying the old recording's number no longer
    // matches. The folder handle is dropped after the wait, because the recorder writes in that
    // folder until then.
    _recording = 0;
    _rec_dir.reset();
    if (!_job_folder.empty()) {
        // The program may end before the cancelled job has unwound: its recording goes now.
        std::error_code ignored;
        // With the error_code overload a file still held open by the job makes the removal fail
        // quietly instead of throwing in the middle of closing. Clearing the path afterwards makes
        // a second stop() skip this step.
        std::filesystem::remove_all(_job_folder, ignored);
        _job_folder.clear();
    }
}

// Order matters here: each variable exists before the widget that names it, and the mode handler
// and the scan come last because they configure the voice combo, the checkbox and the microphone
// combo made above.
std::string VoiceTranslatorScreen::_build_ai_translator(const std::string& parent) {
    tk::Interp& interp = _host.interp;
    const SubToolFrame layout = make_sub_tool_frame(_host, parent, "translator");
    _frame = layout.frame;
    const std::string& column = layout.inner;
    make_sub_tool_title(_host, column, _host.t("ai_vt_title"));
    build_first_row(column);
    build_second_row(column);

    _ai_vt_gen_audio = std::make_unique<tk::Var>(interp, true);
    _ai_vt_gen_audio_chk = column + ".gen_audio";
    interp.call({"checkbutton", _ai_vt_gen_audio_chk, "-text", _host.t("ai_vt_gen_audio"),
                 "-variable", _ai_vt_gen_audio->name(), "-font", _host.font(9), "-fg",
                 COLORS.text_secondary, "-bg", COLORS.bg_card, "-activebackground", COLORS.bg_card,
                 "-selectcolor", COLORS.bg_input, "-highlightthickness", 0});
    interp.call({"pack", _ai_vt_gen_audio_chk, "-anchor", "w", "-pady", tk::Word{0, 8}});

    _ai_vt_out_dir = std::make_unique<tk::Var>(interp, core::default_download_dir_or_empty());
    make_folder_block(
        _host, column, _host.t("ai_vt_output"), *_ai_vt_out_dir,
        [this] { _section._ai_browse_folder(*_ai_vt_out_dir); }, 8);

    const std::string action = column + ".action";
    interp.call({"frame", action, "-bg", COLORS.bg_card});
    interp.call({"pack", action, "-fill", "x", "-pady", tk::Word{4, 0}});
    // One button both starts and stops a recording; the toggle decides by the current state.
    _ai_vt_btn = _host.kit._make_btn(
        action, _host.t("ai_vt_record"), [this] { _ai_vt_toggle(); }, std::string(COLORS.primary),
        {.font = {std::string(UI_FAMILY), 11, {"bold"}}, .padx = 28, .pady = 9});
    interp.call({"pack", _ai_vt_btn->path(), "-side", "left"});
    _ai_vt_progress = std::make_unique<tk::Var>(interp, "");
    const std::string status = action + ".status";
    interp.call({"label", status, "-textvariable", _ai_vt_progress->name(), "-font", _host.font(9),
                 "-bg", COLORS.bg_card, "-fg", COLORS.text_secondary});
    interp.call({"pack", status, "-side", "left", "-padx", tk::Word{16, 0}});
    _ai_vt_bar = make_running_bar(_host, column);
    build_result(column);

    // Idle state is set before the controls are brought in line. The explicit mode call is needed
    // since the combo's event fires on a user's selection, not on the initial value; without it
    // the voice and MP3 controls would start enabled in dictation mode.
    _ai_vt_task.reset();
    _ai_vt_busy = false;
    _ai_vt_on_mode_change();
    _ai_vt_refresh_mics();
    return _frame;
}

void VoiceTranslatorScreen::build_first_row(const std::string& column) {
    tk::Interp& interp = _host.interp;
    const std::string row = column + ".first";
    interp.call({"frame", row, "-bg", COLORS.bg_card});
    interp.call({"pack", row, "-fill", "x", "-pady", tk::Word{0, 8}});
    // The order is a contract with translate_mode(): position 0 is dictation, position 1 is
    // translation. Swapping the two would swap the modes in any language.
    _ai_vt_mode_labels = {_host.t("ai_vt_mode_dictate"), _host.t("ai_vt_mode_translate")};
    _ai_vt_mode = std::make_unique<tk::Var>(interp, _ai_vt_mode_labels[0]);
    _ai_vt_lang = std::make_unique<tk::Var>(interp, "auto");
    _ai_vt_model = std::make_unique<tk::Var>(interp, "base");
    const auto mode = make_combo_column(_host, row, _host.t("ai_vt_mode"), true, _ai_vt_mode_labels,
                                        *_ai_vt_mode, 15);
    _ai_vt_mode_combo = mode->field();
    interp.bind(_ai_vt_mode_combo, "<<ComboboxSelected>>",
                [this](const auto&) { _ai_vt_on_mode_change(); });
    // Holding the shared pointers keeps the rounded fields alive as long as the screen, though
    // other methods reach them by widget path.
    _combos.push_back(mode);
    _combos.push_back(make_combo_column(_host, row, _host.t("ai_vt_lang"), true,
                                        AI_SPOKEN_LANGUAGES, *_ai_vt_lang, 15));
    _combos.push_back(make_combo_column(_host, row, _host.t("ai_vt_model"), true, AI_MODEL_SIZES,
                                        *_ai_vt_model, 0));
}

void VoiceTranslatorScreen::build_second_row(const std::string& column) {
    tk::Interp& interp = _host.interp;
    const std::string row = column + ".second";
    interp.call({"frame", row, "-bg", COLORS.bg_card});
    interp.call({"pack", row, "-fill", "x", "-pady", tk::Word{0, 8}});

    const std::string mic_group = row + ".mic";
    interp.call({"frame", mic_group, "-bg", COLORS.bg_card});
    interp.call({"pack", mic_group, "-side", "left", "-padx", tk::Word{0, 15}});
    make_caption(_host, mic_group, _host.t("ai_vt_mic"), true);
    const std::string line = mic_group + ".line";
    interp.call({"frame", line, "-bg", COLORS.bg_card});
    interp.call({"pack", line, "-anchor", "w", "-pady", tk::Word{2, 0}});
    // Empty means that no microphone has been chosen yet; apply_scan() relies on this to pick a
    // default once.
    _ai_vt_mic = std::make_unique<tk::Var>(interp, "");
    // Starts without values, which arrive with the first scan. The sample text fixes the width
    // meanwhile, so the row doesn't depend on the names found.
    const auto mic = _host.kit._rounded_combo(
        line, {}, {.textvariable = _ai_vt_mic.get(), .size_values = {MIC_SIZE_TEXT}});
    _ai_vt_mic_combo = mic->field();
    interp.call({"pack", mic->canvas(), "-side", "left", "-padx", tk::Word{0, 6}});
    _combos.push_back(mic);
    const std::string refresh = line + ".refresh";
    interp.call({"button",   refresh,
                 "-text",    "⟳",
                 "-font",    _host.font(10),
                 "-bg",      COLORS.bg_secondary,
                 "-fg",      COLORS.text,
                 "-relief",  "flat",
                 "-padx",    8,
                 "-pady",    2,
                 "-cursor",  "hand2",
                 "-command", interp.command([this](const auto&) { _ai_vt_refresh_mics(); }, line)});
    interp.call({"pack", refresh, "-side", "left"});

    // Holds the label shown, such as "Jenny (Female)", not the voice name sent to the service.
    _ai_vt_voice = std::make_unique<tk::Var>(interp, std::string(AI_VT_EN_VOICES[0].first));
    const std::string voice_group = row + ".voice";
    interp.call({"frame", voice_group, "-bg", COLORS.bg_card});
    interp.call({"pack", voice_group, "-side", "left"});
    _ai_vt_voice_label = make_caption(_host, voice_group, _host.t("ai_vt_voice"), true);
    const auto voice =
        _host.kit._rounded_combo(voice_group, voice_labels(), {.textvariable = _ai_vt_voice.get()});
    _ai_vt_voice_combo = voice->field();
    interp.call({"pack", voice->canvas(), "-anchor", "w", "-pady", tk::Word{2, 0}});
    _combos.push_back(voice);
}

void VoiceTranslatorScreen::build_result(const std::string& column) {
    tk::Interp& interp = _host.interp;
    const std::string header = column + ".result_header";
    interp.call({"frame", header, "-bg", COLORS.bg_card});
    interp.call({"pack", header, "-fill", "x", "-pady", tk::Word{10, 2}});
    const std::string caption = make_caption(_host, header, _host.t("ai_vt_result"), true);
    interp.call({"pack", "configure", caption, "-side", "left"});
    const std::string copy = header + ".copy";
    interp.call({"button",   copy,
                 "-text",    _host.t("ai_vt_copy"),
                 "-font",    _host.font(8),
                 "-bg",      COLORS.bg_secondary,
                 "-fg",      COLORS.text,
                 "-relief",  "flat",
                 "-padx",    10,
                 "-pady",    2,
                 "-cursor",  "hand2",
                 "-command", interp.command([this](const auto&) { _ai_vt_copy(); }, header)});
    interp.call({"pack", copy, "-side", "right"});

    const std::string box = column + ".result";
    interp.call({"frame", box, "-bg", COLORS.bg_card});
    interp.call({"pack", box, "-fill", "both", "-expand", 1});
    // Both paths are fixed before either widget is made, because each names the other. The text
    // widget may refer to a scrollbar that doesn't exist yet: Tk runs that command later, when the
    // view changes.
    _ai_vt_text = box + ".text";
    const std::string scroll = box + ".scroll";
    interp.call({"text",
                 _ai_vt_text,
                 "-font",
                 _host.font(10),
                 "-height",
                 6,
                 "-wrap",
                 "word",
                 "-bg",
                 COLORS.bg_input,
                 "-fg",
                 COLORS.text,
                 "-relief",
                 "solid",
                 "-bd",
                 1,
                 "-highlightcolor",
                 COLORS.border,
                 "-highlightbackground",
                 COLORS.border,
                 "-highlightthickness",
                 1,
                 "-yscrollcommand",
                 scroll + " set"});
    interp.call({"scrollbar", scroll, "-orient", "vertical", "-command", _ai_vt_text + " yview"});
    // Packed before the text so that it gets its width first; in a narrow window the text shrinks
    // and the scrollbar stays visible.
    interp.call({"pack", scroll, "-side", "right", "-fill", "y"});
    interp.call({"pack", _ai_vt_text, "-side", "left", "-fill", "both", "-expand", 1});
}

bool VoiceTranslatorScreen::translate_mode() const {
    // By position, never by the translated text the combo shows.
    return _host.interp.call_int({_ai_vt_mode_combo, "current"}) == 1;
}

void VoiceTranslatorScreen::_ai_vt_on_mode_change() {
    const bool translate = translate_mode();
    // "readonly" lets the user pick a voice from the list but not type one.
    _host.interp.call(
        {_ai_vt_voice_combo, "configure", "-state", translate ? "readonly" : "disabled"});
    _host.interp.call(
        {_ai_vt_gen_audio_chk, "configure", "-state", translate ? "normal" : "disabled"});
}

void VoiceTranslatorScreen::_ai_vt_refresh_mics() {
    // Press refresh twice and scans 1 and 2 are running with the counter at 2: scan 1 then fails
    // its check (2 == 1) and its list is dropped, even if it finishes last.
    const std::uint64_t scan = ++_scans_started;
    const JobReporter reporter(_host.interp, _alive.watch(),
                               [this, scan] { return _scans_started == scan; });
    // The scan function is copied out here, on the Tk thread, so the worker never reads the
    // section. Nothing joins the detached thread, and an exception leaving it would end the
    // program, so all are caught inside.
    std::thread([this, reporter, scan_devices = _section.services().scan_devices] {
        std::vector<core::CaptureDevice> devices;
        try {
            devices = scan_devices().audio_devices;
        } catch (...) {
            // Shown as no microphone at all; the scan's own log holds the reason.
            devices.clear();
        }
        // The list is captured by value, since the worker's own vector dies with the thread.
        reporter.post([this, devices] { apply_scan(devices); });
    }).detach();
}

void VoiceTranslatorScreen::apply_scan(const std::vector<core::CaptureDevice>& devices) {
    std::vector<std::string> labels;
    for (const core::CaptureDevice& device : devices) {
        labels.push_back(device.label);
        // Entries of earlier scans stay in the map, and of two devices with the same label the
        // later one wins.
        _mic_inputs.insert_or_assign(device.label, device);
    }
    _host.interp.call({_ai_vt_mic_combo, "configure", "-values", tk::Word(labels)});
    const std::string no_mics = _host.t("ai_vt_no_mics_found");
    // The combo's list is already emptied at this point, but the microphone chosen before is left
    // in its variable.
    if (labels.empty()) {
        _ai_vt_progress->set(no_mics);
        return;
    }
    // A choice already made survives a refresh; the first device becomes the default when there is
    // none.
    if (_ai_vt_mic->get().empty()) {
        _ai_vt_mic->set(labels.front());
    }
    // Clears the scan's own message and no other: a "copied" notice on the shared label stays.
    if (_ai_vt_progress->get() == no_mics) {
        _ai_vt_progress->set("");
    }
}

void VoiceTranslatorScreen::_ai_vt_copy() {
    // Tk's "end" includes the newline it keeps after the last character, so an empty box reads as
    // "\n". Stripping turns that into "", and the return below then leaves the clipboard as it
    // was.
    const std::string text =
        core::voice::strip_white_space(_host.interp.call({_ai_vt_text, "get", "1.0", "end"}));
    if (text.empty()) {
        return;
    }
    try {
        tk::clipboard_set(_host.interp, text);
        _ai_vt_progress->set(_host.t("ai_vt_copied"));
    } catch (const tk::Error&) {
        // Another program may hold the clipboard: nothing to tell.
    }
}

}  // namespace tarvelo::gui
