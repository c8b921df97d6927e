/*
 * Turns a chosen media file into a transcript by way of a form and a background job. Browsing
 * stores the full path apart from the shortened name on display; starting checks the input, marks
 * the screen busy and hands a request to start_job(). The work runs on a detached thread that
 * leaves the widgets alone and posts its outcome back, and success, failure and cancellation all
 * pass through end_job(). _ai_trans_busy admits one job at a time, while _alive and _job tell the
 * reporter whether the screen and the job still count.
 */
#include "gui/ai_tools/transcriber_screen.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "core/folders.h"
#include "core/transcripts/transcript_formats.h"
#include "gui/ai_tools/speech_progress.h"
#include "gui/ai_tools/sub_tool_layout.h"
#include "gui/kit/colors.h"
#include "platform/open_path.h"
#include "speech/errors.h"
#include "support/exception_text.h"
#include "support/log.h"
#include "support/utf8.h"

namespace tarvelo::gui {

// The form preselects "base" here and "auto" among the languages, so both values must stay in
// their lists.
const std::vector<std::string> AI_MODEL_SIZES = {"tiny", "base", "small", "medium", "large-v3"};
const std::vector<std::string> AI_SPOKEN_LANGUAGES = {"auto", "es", "en", "pt", "fr", "de", "it",
                                                      "ja",   "ko", "zh", "ar", "ru", "tr", "hi"};

namespace {

// Names of up to 55 characters are shown whole. Longer ones keep 52 and gain "...", which makes 55
// again.
constexpr std::size_t SHOWN_NAME_CHARS = 55;
constexpr std::size_t SHOWN_NAME_CUT = 52;

// X11's file dialog matches patterns case-sensitively: upper-case ones are added so
// "CLIP.MP4" is listed too.
std::vector<std::string> patterns(std::initializer_list<const char*> extensions) {
    // The lower-case patterns come first, then the upper-case ones: "mp4" and "avi" give *.mp4,
    // *.avi, *.MP4, *.AVI.
    std::vector<std::string> list;
    for (const char* extension : extensions) {
        list.push_back(std::string("*.") + extension);
    }
    for (const char* extension : extensions) {
        std::string upper = std::string("*.") + extension;
        // toupper leaves "*" and "." as they are. Taking unsigned char keeps its argument in the
        // range the function is defined for.
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        list.push_back(upper);
    }
    return list;
}

// The first group is the five video and six audio extensions joined, so an extension added to one
// of those belongs in the first group too.
std::vector<tk::FileType> media_file_types() {
    return {
        {"Media files",
         patterns({"mp4", "avi", "mkv", "mov", "webm", "mp3", "wav", "aac", "ogg", "flac", "m4a"})},
        {"Video files", patterns({"mp4", "avi", "mkv", "mov", "webm"})},
        {"Audio files", patterns({"mp3", "wav", "aac", "ogg", "flac", "m4a"})},
        {"All files", {"*"}},
    };
}

}  // namespace

std::string shown_file_name(const std::filesystem::path& path) {
    // A file name on Linux can hold arbitrary bytes, so it is made valid UTF-8 before characters
    // are counted or shown.
    const std::string name = support::decode_utf8_lossy(path.filename().string());
    // If the first 55 characters take up as many bytes as the whole name, nothing follows them.
    // Cutting by characters also keeps a multi-byte letter from being split; a name of 60 becomes
    // 52 plus the dots.
    if (support::first_characters(name, SHOWN_NAME_CHARS).size() == name.size()) {
        return name;
    }
    return std::string(support::first_characters(name, SHOWN_NAME_CUT)) + "...";
}

TranscriberScreen::TranscriberScreen(AiToolsScreen& section)
    : _section(section), _host(section.host()) {}

TranscriberScreen::~TranscriberScreen() {
    // Ending the token before the stop request means that whatever the job still posts finds the
    // screen already gone. The detached thread is not waited for; it works on its own copies.
    _alive.end();
    _cancel.request_stop();
    tk::destroy_if_exists(_host.interp, _frame);
}

// After stop() this still names the job until its end has been handled on the Tk thread, because
// only end_job() clears the flag during a run.
std::optional<std::string> TranscriberScreen::busy() const {
    if (_ai_trans_busy) {
        return "transcription";
    }
    return std::nullopt;
}

// Only asks the job to stop. It ends when run_transcription() throws Cancelled, which start_job()
// turns into a posted end_job().
void TranscriberScreen::stop() {
    _cancel.request_stop();
}

std::string TranscriberScreen::_build_ai_transcriber(const std::string& parent) {
    tk::Interp& interp = _host.interp;
    WidgetKit& kit = _host.kit;
    const SubToolFrame layout = make_sub_tool_frame(_host, parent, "transcriber");
    _frame = layout.frame;
    const std::string& inner = layout.inner;
    make_sub_tool_title(_host, inner, _host.t("ai_trans_title"));

    const std::string caption = inner + ".file_caption";
    interp.call({"label", caption, "-text", _host.t("ai_trans_select") + ":", "-font",
                 _host.font(10), "-bg", COLORS.bg_card, "-fg", COLORS.text_secondary});
    interp.call({"pack", caption, "-anchor", "w", "-pady", tk::Word{0, 4}});
    const std::string file_sel = inner + ".file_sel";
    interp.call({"frame", file_sel, "-bg", COLORS.bg_card});
    interp.call({"pack", file_sel, "-fill", "x", "-pady", tk::Word{0, 10}});
    // This variable holds only the text on display. The path that gets transcribed is kept in
    // _ai_trans_file_path.
    _ai_trans_file_var = std::make_unique<tk::Var>(interp, _host.t("ai_trans_no_file"));
    _file_entry = file_sel + ".entry";
    make_readonly_entry(_host, _file_entry, *_ai_trans_file_var, 10, COLORS.text_muted);
    interp.call({"pack", _file_entry, "-side", "left", "-fill", "x", "-expand", 1, "-ipady", 7,
                 "-padx", tk::Word{0, 5}});
    const auto browse = kit._make_btn(file_sel, _host.t("browse"), [this] { _ai_trans_browse(); },
                                      std::string(COLORS.primary),
                                      {.hover_bg = std::string(COLORS.primary_hover),
                                       .font = {std::string(UI_FAMILY), 9, {"bold"}},
                                       .padx = 16,
                                       .pady = 7});
    interp.call({"pack", browse->path(), "-side", "left"});
    // Matches the "no file" text just set, so a rebuilt form cannot start on an earlier choice
    // that is no longer shown.
    _ai_trans_file_path.reset();

    const std::string settings_row = inner + ".settings_row";
    interp.call({"frame", settings_row, "-bg", COLORS.bg_card});
    interp.call({"pack", settings_row, "-fill", "x", "-pady", tk::Word{0, 10}});
    _ai_trans_model = std::make_unique<tk::Var>(interp, "base");
    _ai_trans_lang = std::make_unique<tk::Var>(interp, "auto");
    _ai_trans_fmt = std::make_unique<tk::Var>(interp, "srt");
    make_combo_column(_host, settings_row, _host.t("ai_trans_model"), false, AI_MODEL_SIZES,
                      *_ai_trans_model, 15);
    make_combo_column(_host, settings_row, _host.t("ai_trans_language"), false, AI_SPOKEN_LANGUAGES,
                      *_ai_trans_lang, 15);
    std::vector<std::string> formats(std::begin(core::TRANSCRIPT_FORMATS),
                                     std::end(core::TRANSCRIPT_FORMATS));
    make_combo_column(_host, settings_row, _host.t("ai_trans_format"), false, formats,
                      *_ai_trans_fmt, 0);

    // May be empty when no default folder is available; _ai_trans_start() refuses to run until one
    // is chosen.
    _ai_trans_out_dir = std::make_unique<tk::Var>(interp, core::default_download_dir_or_empty());
    make_folder_block(
        _host, inner, _host.t("ai_trans_output"), *_ai_trans_out_dir,
        [this] { _section._ai_browse_folder(*_ai_trans_out_dir); }, 10);

    const std::string btn_row = inner + ".btn_row";
    interp.call({"frame", btn_row, "-bg", COLORS.bg_card});
    interp.call({"pack", btn_row, "-fill", "x", "-pady", tk::Word{4, 0}});
    _ai_trans_btn = kit._make_btn(btn_row, _host.t("ai_trans_start"), [this] { _ai_trans_start(); },
                                  std::string(COLORS.primary),
                                  {.hover_bg = std::string(COLORS.primary_hover),
                                   .font = {std::string(UI_FAMILY), 11, {"bold"}},
                                   .padx = 28,
                                   .pady = 9});
    interp.call({"pack", _ai_trans_btn->path(), "-side", "left"});
    // The label below is tied to this variable by name, so setting the variable is all it takes to
    // change the status text.
    _ai_trans_progress = std::make_unique<tk::Var>(interp, "");
    _status_label = btn_row + ".status";
    interp.call({"label", _status_label, "-textvariable", _ai_trans_progress->name(), "-font",
                 _host.font(9), "-bg", COLORS.bg_card, "-fg", COLORS.text_secondary});
    interp.call({"pack", _status_label, "-side", "left", "-padx", tk::Word{16, 0}});
    _ai_trans_bar = make_running_bar(_host, inner);
    _ai_trans_busy = false;
    return _frame;
}

void TranscriberScreen::_ai_trans_browse() {
    const auto chosen = _host.dialogs.open_file(
        {.title = _host.t("ai_trans_select"), .filetypes = media_file_types()});
    // Closing the dialog without a choice keeps the file picked before.
    if (!chosen || chosen->empty()) {
        return;
    }
    _ai_trans_file_path = std::filesystem::path(*chosen);
    _ai_trans_file_var->set(shown_file_name(*_ai_trans_file_path));
}

void TranscriberScreen::_ai_trans_start() {
    if (_ai_trans_busy) {
        return;
    }
    // With an error code, exists() returns false instead of throwing, so a path that cannot be
    // examined is treated like a missing file.
    std::error_code error;
    if (!_ai_trans_file_path || _ai_trans_file_path->empty() ||
        !std::filesystem::exists(*_ai_trans_file_path, error)) {
        _ai_trans_progress->set(_host.t("ai_trans_no_file"));
        return;
    }
    if (!_section._check_dep("faster_whisper")) {
        _ai_trans_progress->set(FASTER_WHISPER_MISSING);
        return;
    }
    // No default download folder could be made: a bare file name would land in
    // whatever folder the program was started from.
    if (_ai_trans_out_dir->get().empty()) {
        _ai_trans_progress->set(_host.t("ai_no_output_folder"));
        return;
    }
    // Set only after every check has passed, so the early returns above leave the form idle and
    // the button enabled.
    _ai_trans_busy = true;
    set_button_state(_host, *_ai_trans_btn, "disabled");
    _ai_trans_progress->set(_host.t("ai_trans_loading"));
    show_running_bar(_host, _ai_trans_bar);

    core::TranscriptionRequest request;
    request.source = *_ai_trans_file_path;
    // The form is read here, on the Tk thread, so the job never needs the Tk variables. Changing
    // the format or folder during a run affects only the next one.
    request.model_size = _ai_trans_model->get();
    request.language = _ai_trans_lang->get();
    request.format = _ai_trans_fmt->get();
    request.output_path =
        core::transcript_path(_ai_trans_out_dir->get(), request.source, request.format);
    start_job(std::move(request));
}

void TranscriberScreen::start_job(core::TranscriptionRequest request) {
    // Gives the job its own number. Once job 3 has ended _job is 0, so the reporter's test 0 == 3
    // fails and a late report can be told from a current one.
    _job = ++_jobs_started;
    // A stop source cannot be reset once stopped, so each job gets a new one; otherwise a job
    // started after a stop would be cancelled at once.
    _cancel = std::stop_source();
    const JobReporter reporter(_host.interp, _alive.watch(),
                               [this, job = _job] { return _job == job; });
    // Reads the model size from `request`, so it has to be made before the thread's capture moves
    // the request away.
    const SpeechProgress progress(
        _host, reporter, request.model_size, _host.t("ai_trans_transcribing"),
        [this](const std::string& text) { _ai_trans_progress->set(text); });
    // The job holds what it needs by value: the screen may go while it runs.
    std::thread([this, request = std::move(request), recognizer = _section.services().recognizer,
                 reporter, sink = progress.sink(), cancel = _cancel.get_token()] {
        // An exception that left the thread function would end the program, so all of them are
        // caught here. The thread uses `this` only inside posted callbacks, never directly.
        try {
            core::run_transcription(request, *recognizer, sink, cancel);
            reporter.post([this, path = request.output_path] { _ai_trans_done(path); });
        } catch (const speech::Cancelled&) {
            // Stopped with the window; the update's hand-over waits for this end.
            reporter.post([this] { end_job(); });
        } catch (...) {
            // The exception is turned into text here, because current_exception() no longer yields
            // it once the handler has been left.
            const std::string message =
                support::describe_exception(std::current_exception()).message;
            reporter.post([this, message] { _ai_trans_error(message); });
        }
    }).detach();
}

// Shared by all three outcomes. Clearing _job makes progress reports still on their way count as
// stale, so they cannot overwrite the final status text.
void TranscriberScreen::end_job() {
    _job = 0;
    _ai_trans_busy = false;
    set_button_state(_host, *_ai_trans_btn, "normal");
    hide_running_bar(_host, _ai_trans_bar);
}

void TranscriberScreen::_ai_trans_done(const std::filesystem::path& path) {
    // The form is freed first, so it is ready for another job whatever happens with the messages
    // and the file manager below.
    end_job();
    const std::string done = _host.t("ai_trans_done");
    _ai_trans_progress->set(done);
    _host.show_status(done, "success");
    reveal_written_file(path);
}

void TranscriberScreen::_ai_trans_error(const std::string& message) {
    end_job();
    const std::string error = _host.t("ai_trans_error");
    // The cause appears beside the button, cut short by failure_line(), while the window's status
    // line gets only the general text.
    _ai_trans_progress->set(failure_line(error, message));
    _host.show_status(error, "error");
}

}  // namespace tarvelo::gui
