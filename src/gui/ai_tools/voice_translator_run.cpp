/*
 * Carries the voice translator from the press of its button to the shown result. The first press
 * records the microphone, the second stops it, and the finished recording goes to a detached
 * worker that turns it into text and, if asked, into speech. Recorder and worker report back by
 * posts that hold the number of their recording or job; once _recording or _job has changed, such
 * a post is out of date. Success, failure and cancel all pass through back_to_idle, which clears
 * both numbers before a result is shown.
 */
#include <thread>

#include "core/recorder/capture_commands.h"
#include "core/recorder/recording_files.h"
#include "core/tools/tool_lookup.h"
#include "core/voice/text_chunks.h"
#include "core/voice/voice_errors.h"
#include "gui/ai_tools/speech_progress.h"
#include "gui/ai_tools/sub_tool_layout.h"
#include "gui/ai_tools/transcriber_screen.h"
#include "gui/ai_tools/voice_translator_screen.h"
#include "gui/kit/colors.h"
#include "platform/open_path.h"
#include "speech/errors.h"
#include "support/exception_text.h"
#include "support/log.h"

namespace tarvelo::gui {

namespace {

// Call it only inside a catch block: elsewhere there is no current exception to describe.
std::string current_message() {
    return support::describe_exception(std::current_exception()).message;
}

}  // namespace

// Minutes are not carried into hours and fractions are cut off: 3725.9 gives 62:05. Zero, negative
// values and NaN fail the comparison and show as 0:00.
std::string recording_clock(double elapsed_seconds) {
    const auto whole = elapsed_seconds > 0 ? static_cast<long long>(elapsed_seconds) : 0LL;
    const long long seconds = whole % 60;
    return std::to_string(whole / 60) + ":" + (seconds < 10 ? "0" : "") + std::to_string(seconds);
}

// A position outside the list, such as the -1 Tk gives for text that matches no entry, falls back
// to the first voice.
std::string VoiceTranslatorScreen::voice_id() const {
    const auto index = _host.interp.call_int({_ai_vt_voice_combo, "current"});
    if (index < 0 || index >= static_cast<long long>(AI_VT_EN_VOICES.size())) {
        return std::string(AI_VT_EN_VOICES[0].second);
    }
    return std::string(AI_VT_EN_VOICES[static_cast<std::size_t>(index)].second);
}

// One button, three cases: ignored while a job works on a recording, stop while _ai_vt_task is
// set, start otherwise. A refused start only writes the status text, so the next press can try
// again.
void VoiceTranslatorScreen::_ai_vt_toggle() {
    if (_ai_vt_busy) {
        return;
    }
    if (_ai_vt_task) {
        if (_stopping) {
            return;
        }
        // Set before stop() because show_recording_time reads it to repeat the request.
        // _ai_vt_task stays set until the recorder reports its end, and further presses are
        // ignored until then.
        _stopping = true;
        set_button_state(_host, *_ai_vt_btn, "disabled");
        _ai_vt_progress->set(_host.t("ai_vt_processing"));
        // Before ffmpeg runs this does nothing: the next tick, which comes as soon as
        // it runs, asks again.
        _ai_vt_task->stop();
        return;
    }
    // The device is looked up by the label shown, so the text must match a key of _mic_inputs once
    // the space around it is stripped.
    const std::string label(core::voice::strip_white_space(_ai_vt_mic->get()));
    const auto device = _mic_inputs.find(label);
    if (label.empty() || device == _mic_inputs.end()) {
        _ai_vt_progress->set(_host.t("ai_vt_no_mic"));
        return;
    }
    if (!_section._check_dep("faster_whisper")) {
        _ai_vt_progress->set(FASTER_WHISPER_MISSING);
        return;
    }
    // Asked before recording, not once the speech is lost: without a folder the text
    // would land in whatever folder the program was started from.
    if (_ai_vt_out_dir->get().empty()) {
        _ai_vt_progress->set(_host.t("ai_no_output_folder"));
        return;
    }
    try {
        start_recording(device->second);
    } catch (const std::filesystem::filesystem_error& error) {
        // The OS's reason alone: the folder's path would push it past what the label shows.
        record_start_failed(error.what(), error.code().message());
    } catch (...) {
        // Whatever start_recording had already set up is undone by back_to_idle, reached through
        // _ai_vt_error.
        record_start_failed(current_message(), current_message());
    }
}

void VoiceTranslatorScreen::start_recording(const core::CaptureDevice& device) {
    // The recording stays private to this user and goes with its folder.
    _rec_dir = std::make_shared<platform::TempDir>("tarvelo-vt");
    const auto rec_path = _rec_dir->path() / core::timestamped_filename("qlx_vt", "mp3");
    const auto cmd = core::build_audio_record_cmd(core::get_ffmpeg_path(), rec_path, device);

    // Each reporter keeps its own copy of the number. A late post of recording 1 finds _recording
    // at 0 or 2 and no longer matches.
    const std::uint64_t recording = ++_recordings_started;
    _recording = recording;
    _stopping = false;
    const JobReporter reporter(_host.interp, _alive.watch(),
                               [this, recording] { return _recording == recording; });
    _ai_vt_task = _section.services().start_recording(
        cmd, rec_path,
        {.on_tick =
             [this, reporter](double elapsed) {
                 reporter.post(
                     [this, clock = recording_clock(elapsed)] { show_recording_time(clock); });
             },
         .on_done =
             [this, reporter](const std::filesystem::path& path) {
                 reporter.post([this, path] { _ai_vt_recorded(path); });
             },
         .on_error =
             [this, reporter](const std::string& message) {
                 reporter.post([this, message] { _ai_vt_error(message); });
             }});
    // Started only once the task is stored in _ai_vt_task, which show_recording_time uses when
    // ticks arrive.
    _ai_vt_task->start();
    _ai_vt_btn->_restyle(_host.t("ai_vt_stop"), std::string(COLORS.error));
    _ai_vt_progress->set(_host.t("ai_vt_recording", {{"time", "0:00"}}));
}

// `detail` goes to the log in full, while `reason` is the shorter text put into the translated
// message on screen.
void VoiceTranslatorScreen::record_start_failed(const std::string& detail,
                                                const std::string& reason) {
    support::Logger("ai_tools").error("the voice recording could not start: " + detail);
    _ai_vt_error(_host.t("ai_vt_record_failed", {{"reason", reason}}));
}

// Relies on _ai_vt_task being set: _ai_vt_recorded and back_to_idle clear it together with
// _recording, so a tick that still matches its number finds a task. While stopping, the clock is
// not written, which keeps the processing text in place.
void VoiceTranslatorScreen::show_recording_time(const std::string& clock) {
    if (_stopping) {
        // Stop was pressed before ffmpeg ran; now it runs, the stop can take.
        _ai_vt_task->stop();
        return;
    }
    _ai_vt_progress->set(_host.t("ai_vt_recording", {{"time", clock}}));
}

// Goes from recording to job without passing through idle: _ai_vt_busy is set as the task is
// dropped, so a press in between cannot start another recording. _rec_dir stays, since the job
// still has to read the file in it.
void VoiceTranslatorScreen::_ai_vt_recorded(const std::filesystem::path& rec_path) {
    _ai_vt_task.reset();
    _recording = 0;
    _stopping = false;
    _ai_vt_busy = true;
    set_button_state(_host, *_ai_vt_btn, "disabled");
    show_running_bar(_host, _ai_vt_bar);

    core::VoiceTranslationRequest request;
    request.recording = rec_path;
    request.translate = translate_mode();
    request.language = _ai_vt_lang->get();
    request.model_size = _ai_vt_model->get();
    // Plain dictation makes no audio, even if the option is still ticked from an earlier
    // translation.
    request.gen_audio = request.translate && _ai_vt_gen_audio->get_bool();
    request.voice_id = voice_id();
    const std::filesystem::path folder = _ai_vt_out_dir->get();
    // Taken once for both names, so the text and audio files of one job carry the same time.
    const auto now = std::chrono::system_clock::now();
    const char* prefix = request.translate ? "traduccion" : "dictado";
    request.txt_path = folder / core::timestamped_filename(prefix, "txt", now);
    request.mp3_path = folder / core::timestamped_filename(prefix, "mp3", now);
    start_job(std::move(request));
}

void VoiceTranslatorScreen::start_job(core::VoiceTranslationRequest request) {
    const std::uint64_t job = ++_jobs_started;
    _job = job;
    // Copied now because _rec_dir is handed to the worker below and is null from then on.
    _job_folder = _rec_dir ? _rec_dir->path() : std::filesystem::path();
    // A fresh source for each job: a stop requested on the old one would stay set and cancel this
    // job at once.
    _cancel = std::stop_source();
    const JobReporter reporter(_host.interp, _alive.watch(), [this, job] { return _job == job; });
    const std::string working =
        _host.t(request.translate ? "ai_vt_translating" : "ai_vt_transcribing");
    const SpeechProgress progress(_host, reporter, request.model_size, working,
                                  [this](const std::string& text) { _ai_vt_progress->set(text); });
    core::VoiceTranslationEvents events;
    events.on_progress = progress.sink();
    events.on_speaking = [this, reporter] {
        reporter.post([this] { _ai_vt_progress->set(_host.t("ai_vt_tts")); });
    };
    // The job holds its recording's folder: it goes when the job is over.
    std::thread([this, request = std::move(request), rec_dir = std::exchange(_rec_dir, nullptr),
                 recognizer = _section.services().recognizer, speech = _section.services().speech,
                 reporter, events, working, cancel = _cancel.get_token()] {
        // The worker uses its own captures and passes `this` on only into posts, so the widgets
        // are touched on the Tk thread.
        try {
            reporter.post([this, working] { _ai_vt_progress->set(working); });
            const auto result =
                core::run_voice_translation(request, *recognizer, *speech, events, cancel);
            // The result and the path are copied into the post, which may run after the worker and
            // its request are gone.
            reporter.post([this, result, txt_path = request.txt_path] {
                if (result.audio_failure) {
                    audio_failed(result.text, txt_path, *result.audio_failure);
                } else {
                    _ai_vt_done(result.text, txt_path);
                }
            });
        } catch (const speech::Cancelled&) {
            // Stopped with the window; the update's hand-over waits for this end.
            reporter.post([this] { back_to_idle(); });
        } catch (const core::voice::VoiceCancelled&) {
            // Both kinds of cancel return to rest without a message; left to the last handler,
            // they would show as errors.
            reporter.post([this] { back_to_idle(); });
        } catch (const core::NoSpeechError&) {
            reporter.post([this] { _ai_vt_error(_host.t("ai_vt_no_speech")); });
        } catch (...) {
            // The message is taken here on the worker, while the exception is still being handled;
            // by the time the post runs it is gone.
            reporter.post([this, message = current_message()] { _ai_vt_error(message); });
        }
    }).detach();
}

// Fits every ending, whether a recording failed or a job finished. Zeroing the numbers outdates
// posts still queued, and dropping _rec_dir lets go of a recording that never reached a job. The
// status text is left alone, so callers write theirs afterwards.
void VoiceTranslatorScreen::back_to_idle() {
    _ai_vt_busy = false;
    _ai_vt_task.reset();
    _recording = 0;
    _stopping = false;
    _job = 0;
    _job_folder.clear();
    _rec_dir.reset();
    _ai_vt_reset_button();
}

// Undoes both the stop look of a recording and the disabled state of a job. It also runs after a
// failed recording, when the bar had not been shown.
void VoiceTranslatorScreen::_ai_vt_reset_button() {
    set_button_state(_host, *_ai_vt_btn, "normal");
    _ai_vt_btn->_restyle(_host.t("ai_vt_record"), std::string(COLORS.primary));
    hide_running_bar(_host, _ai_vt_bar);
}

void VoiceTranslatorScreen::_ai_vt_done(const std::string& text,
                                        const std::filesystem::path& txt_path) {
    back_to_idle();
    const std::string done = _host.t("ai_vt_done");
    _ai_vt_progress->set(done);
    _host.interp.call({_ai_vt_text, "delete", "1.0", "end"});
    _host.interp.call({_ai_vt_text, "insert", "1.0", text});
    _host.show_status(done, "success");
    // Comes last, when the screen already shows the text and is ready for another recording.
    reveal_written_file(txt_path);
}

void VoiceTranslatorScreen::audio_failed(const std::string& text,
                                         const std::filesystem::path& txt_path,
                                         const core::AudioFailure& failure) {
    // The text is saved: it is shown as after a success, the audio's failure beside it.
    _ai_vt_done(text, txt_path);
    std::string message = failure.message;
    if (failure.time_limit) {
        // Whole seconds, cut off and not rounded: a limit of 1500 ms is shown as 1.
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(*failure.time_limit).count();
        message = _host.t("ai_vt_tts_timeout", {{"seconds", static_cast<long long>(seconds)}});
    }
    const std::string error = _host.t("ai_vt_error");
    // Must follow _ai_vt_done, which writes the success text to the same two places; the other way
    // round the failure would be overwritten.
    _ai_vt_progress->set(failure_line(error, message));
    _host.show_status(error, "error");
}

// The shared end for a recording that fails to start, one that breaks off and a failed job. The
// label beside the button gets the details, the window's status only the general word.
void VoiceTranslatorScreen::_ai_vt_error(const std::string& message) {
    back_to_idle();
    const std::string error = _host.t("ai_vt_error");
    _ai_vt_progress->set(failure_line(error, message));
    _host.show_status(error, "error");
}

}  // namespace tarvelo::gui
