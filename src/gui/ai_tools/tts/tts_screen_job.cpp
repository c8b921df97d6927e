#include <atomic>
#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>

#include "gui/ai_tools/ai_tools_screen.h"
#include "gui/ai_tools/tts/tts_screen.h"
#include "platform/open_path.h"
#include "support/log.h"
#include "support/utf8.h"

namespace tarvelo::gui {
namespace voice = core::voice;

namespace {

constexpr const char* NO_SPEECH_MESSAGE =
    "Error: edge-tts module not found. Please reinstall the application.";
// The status text keeps this many characters of a failure's message.
constexpr std::size_t MESSAGE_CHARS = 80;

std::string local_time_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local));
}

// A job's destructor waits for its worker, which may sit in a name lookup that no cancel
// cuts short: the Tk thread hands that wait to a thread of its own. (Should no thread be
// left to start, the job goes down here, with the lambda that holds it.) `unwinding`,
// when given, counts the job until its worker has ended.
void let_go(std::unique_ptr<voice::TtsJob> job,
            const std::shared_ptr<std::atomic<int>>& unwinding = nullptr) noexcept {
    if (!job) {
        return;
    }
    job->cancel();
    const auto ended = [unwinding] {
        if (unwinding) {
            --*unwinding;
        }
    };
    if (unwinding) {
        ++*unwinding;
    }
    try {
        std::thread([job = std::move(job), ended]() mutable {
            job.reset();
            ended();
        }).detach();
    } catch (const std::system_error&) {
        ended();
    }
}

}  // namespace

std::optional<voice::VoiceService> built_in_voice_service_probe() {
    try {
        return voice::built_in_voice_service();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

TtsScreen::TtsScreen(AiToolsScreen& section, TtsScreenOptions options)
    : _section(section),
      _host(section.host()),
      _interp(_host.interp),
      _kit(_host.kit),
      _options(std::move(options)) {}

TtsScreen::~TtsScreen() {
    _alive.end();
    let_go(std::move(_job));
    tk::destroy_if_exists(_interp, _frame);
}

std::optional<std::string> TtsScreen::busy() const {
    if (!_ai_tts_busy && *_unwinding == 0) {
        return std::nullopt;
    }
    return "a speech job";
}

void TtsScreen::stop() {
    if (_ai_tts_busy) {
        // The update's hand-over ends the process once no screen is busy: the cancelled
        // job counts until its worker has removed its temporary file.
        let_go(std::move(_job), _unwinding);
        end_job();
    }
}

void TtsScreen::_ai_tts_start() {
    if (_ai_tts_busy) {
        return;
    }
    const std::string text = typed_text();
    if (text.empty() || is_placeholder(text)) {
        _ai_tts_progress->set(_host.t("ai_tts_no_text"));
        return;
    }
    std::optional<voice::VoiceService> service;
    if (_section._check_dep("edge_tts")) {
        service = _options.voice_service();
    }
    if (!service) {
        _ai_tts_progress->set(NO_SPEECH_MESSAGE);
        return;
    }
    // No default download folder could be made: a bare file name would land in
    // whatever folder the program was started from.
    if (_ai_tts_out_dir->get().empty()) {
        _ai_tts_progress->set(_host.t("ai_no_output_folder"));
        return;
    }
    _ai_tts_busy = true;
    _interp.call({_ai_tts_btn->path(), "configure", "-state", "disabled"});
    _ai_tts_progress->set(_host.t("ai_tts_generating"));
    _interp.call({"pack", _ai_tts_bar, "-fill", "x", "-pady", tk::Word{6, 0}});
    _interp.call({_ai_tts_bar, "start", 15});
    _work({.text = text,
           .choice = {_ai_tts_get_voice_id(), chosen_rate()},
           .output_folder = _ai_tts_out_dir->get(),
           .time_stamp = local_time_stamp()},
          std::move(*service));
}

void TtsScreen::_work(voice::TtsJobRequest request, voice::VoiceService service) {
    const std::uint64_t id = ++_job_id;
    const JobReporter reporter(_interp, _alive.watch(),
                               [this, id] { return _job && _job_id == id; });
    voice::VoiceClientOptions options{
        .service = std::move(service), .limits = _options.limits, .job = id};
    try {
        _job = std::make_unique<voice::TtsJob>(
            std::move(request), std::move(options),
            [reporter, screen = this](voice::SpeechOutcome outcome) {
                reporter.post([screen, outcome = std::move(outcome)] {
                    switch (outcome.kind) {
                        case voice::SpeechOutcome::Kind::done:
                            screen->_ai_tts_done(outcome.path);
                            break;
                        case voice::SpeechOutcome::Kind::failed:
                            screen->_ai_tts_error(outcome.message);
                            break;
                        case voice::SpeechOutcome::Kind::cancelled:
                            screen->end_job();
                            break;
                    }
                });
            });
    } catch (const std::exception& error) {
        _ai_tts_error(error.what());
    }
}

void TtsScreen::_ai_tts_done(const std::filesystem::path& path) {
    end_job();
    const std::string done = _host.t("ai_tts_done");
    _ai_tts_progress->set(done);
    _host.show_status(done, "success");
    // The file is written whatever the file manager does: a failure to show it is
    // only logged.
    auto log_failure = [](const std::string& message) {
        support::Logger("tts").warn("could not show the speech file: " + message);
    };
    try {
        platform::reveal_in_file_manager(path, log_failure);
    } catch (const std::exception& error) {
        log_failure(error.what());
    }
}

void TtsScreen::_ai_tts_error(const std::string& msg) {
    end_job();
    const std::string error = _host.t("ai_tts_error");
    const std::string message = support::decode_utf8_lossy(msg);
    _ai_tts_progress->set(error + ": " +
                          std::string(support::first_characters(message, MESSAGE_CHARS)));
    _host.show_status(error, "error");
}

void TtsScreen::end_job() {
    _ai_tts_busy = false;
    _interp.call({_ai_tts_btn->path(), "configure", "-state", "normal"});
    _interp.call({_ai_tts_bar, "stop"});
    _interp.call({"pack", "forget", _ai_tts_bar});
    let_go(std::move(_job));
}

}  // namespace tarvelo::gui
