#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/speech_tools/recognizer.h"
#include "speech/errors.h"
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

  private:
    void wait_for_release(const std::stop_token& cancel) {
        const std::stop_callback wake(cancel, [this] {
            const std::lock_guard inner(_mutex);
            _changed.notify_all();
        });
        std::unique_lock lock(_mutex);
        const int mine = _holds++;
        _changed.wait(lock, [&] { return _released > mine || cancel.stop_requested(); });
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

}  // namespace tarvelo::gui::testing
