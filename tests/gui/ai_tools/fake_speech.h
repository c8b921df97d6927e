#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "core/speech_tools/recognizer.h"
#include "core/speech_tools/speech_synth.h"
#include "core/voice/voice_errors.h"
#include "gui/ai_tools/ai_services.h"
#include "speech/errors.h"
#include "testkit/files.h"
#include "testkit/wait.h"

namespace tarvelo::gui::testing {

// A recogniser that plays a script: progress reports, segments, a failure, and holds
// that wait until the test releases them (or the job is cancelled). Calls are noted.
class FakeRecognizer : public core::Recognizer {
  public:
    struct Hold {};
    struct Fail {
        std::string message;
    };
    using Step = std::variant<core::RecognitionProgress, speech::Segment, Hold, Fail>;

    explicit FakeRecognizer(std::vector<Step> script = {}) : _script(std::move(script)) {}

    void set_script(std::vector<Step> script) {
        const std::lock_guard lock(_mutex);
        _script = std::move(script);
    }

    void transcribe(const core::RecognitionRequest& request, const core::SegmentSink& on_segment,
                    const core::RecognitionProgressSink& on_progress,
                    std::stop_token cancel) override {
        std::vector<Step> script;
        {
            const std::lock_guard lock(_mutex);
            _requests.push_back(request);
            script = _script;
        }
        for (const Step& step : script) {
            if (const auto* progress = std::get_if<core::RecognitionProgress>(&step)) {
                on_progress(*progress);
            } else if (const auto* segment = std::get_if<speech::Segment>(&step)) {
                on_segment(*segment);
            } else if (const auto* fail = std::get_if<Fail>(&step)) {
                throw std::runtime_error(fail->message);
            } else {
                wait_for_release(cancel);
            }
        }
        const std::lock_guard lock(_mutex);
        ++_finished;
    }

    // Lets the oldest waiting hold go on.
    void release() {
        const std::lock_guard lock(_mutex);
        ++_released;
        _changed.notify_all();
    }

    std::vector<core::RecognitionRequest> requests() const {
        const std::lock_guard lock(_mutex);
        return _requests;
    }
    // Whether `count` holds are waiting or were passed.
    bool held(int count) const {
        return testkit::wait_until([&] {
            const std::lock_guard lock(_mutex);
            return _holds >= count;
        });
    }
    // Whether `count` calls played their whole script.
    bool finished(int count) const {
        return testkit::wait_until([&] {
            const std::lock_guard lock(_mutex);
            return _finished >= count;
        });
    }

    // Holds wait for the release alone, as an engine busy in a long step does.
    bool ignores_cancel = false;

  private:
    void wait_for_release(const std::stop_token& cancel) {
        const std::stop_callback wake(cancel, [this] {
            const std::lock_guard inner(_mutex);
            _changed.notify_all();
        });
        std::unique_lock lock(_mutex);
        const int mine = _holds++;
        _changed.wait(
            lock, [&] { return _released > mine || (!ignores_cancel && cancel.stop_requested()); });
        if (_released <= mine) {
            throw speech::Cancelled();
        }
    }

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Step> _script;
    std::vector<core::RecognitionRequest> _requests;
    int _holds = 0;
    int _released = 0;
    int _finished = 0;
};

// A speaker that writes "mp3" for its chunks, or fails as the test says.
class FakeSynth : public core::SpeechSynth {
  public:
    enum class Outcome { speak, fail, time_out };

    std::chrono::milliseconds time_limit(std::size_t) const override { return limit; }
    void speak_to_file(const std::vector<std::string>& chunks, const std::string& voice_id,
                       const std::filesystem::path& target, std::stop_token) override {
        {
            const std::lock_guard lock(_mutex);
            _calls.push_back({chunks, voice_id, target});
        }
        if (outcome == Outcome::fail) {
            throw core::voice::VoiceError("The voice service refused the text.");
        }
        if (outcome == Outcome::time_out) {
            throw core::voice::VoiceTimeout("The voice service timed out.");
        }
        testkit::write_file(target, "mp3");
    }

    struct Call {
        std::vector<std::string> chunks;
        std::string voice_id;
        std::filesystem::path target;
    };
    std::vector<Call> calls() const {
        const std::lock_guard lock(_mutex);
        return _calls;
    }

    Outcome outcome = Outcome::speak;
    std::chrono::milliseconds limit{0};

  private:
    mutable std::mutex _mutex;
    std::vector<Call> _calls;
};

// A microphone recording the test drives: the child "runs" when the test says, and the
// test gives the ticks and the outcome. Stop before the child runs does nothing, as
// with the real task.
class FakeRecording : public MicRecording {
  public:
    FakeRecording(std::vector<std::string> cmd_, std::filesystem::path output_,
                  MicRecordingCallbacks callbacks_)
        : cmd(std::move(cmd_)), output(std::move(output_)), callbacks(std::move(callbacks_)) {}

    void start() override {
        if (start_error) {
            throw *start_error;
        }
        started = true;
    }
    void stop() override {
        if (running) {
            stopped = true;
        }
    }
    void stop_and_wait(std::chrono::milliseconds) override {
        waited = true;
        stop();
    }

    // The child starts: its first tick.
    void run() {
        running = true;
        callbacks.on_tick(0.0);
    }
    void tick(double elapsed) { callbacks.on_tick(elapsed); }
    void finish() {
        testkit::write_file(output, "recorded audio");
        callbacks.on_done(output);
    }
    void fail(const std::string& message) { callbacks.on_error(message); }

    std::vector<std::string> cmd;
    std::filesystem::path output;
    MicRecordingCallbacks callbacks;
    // What start() throws, as when no thread can be had for the recording.
    std::optional<std::system_error> start_error;
    bool started = false;
    bool running = false;
    bool stopped = false;
    bool waited = false;
};

}  // namespace tarvelo::gui::testing
