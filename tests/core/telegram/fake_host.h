/*
 * Stands in for the program's window with a queue and one thread that works through it. The bot's
 * calls and the test's checks meet under a single mutex, and one condition variable announces
 * every change, whether a new post, a log line, an error or a switch of the busy flag. Posted
 * functions run without the mutex, so they can call back into the host. A test usually sets the
 * answers, lets the bot run, calls sync() and then reads what was recorded.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/telegram/bot.h"

namespace tarvelo::core::testing {

// The window as the bot sees it: a thread of its own stands for the Tk thread and runs
// posts in order; what the bot logs, reports and asks is recorded. The test sets the
// answers, and may hold the "Tk thread" busy to see the bot wait.
class FakeHost : public BotHost {
  public:
    FakeHost() : _thread([this] { loop(); }) {}
    // The lock is released before join(), since the loop needs it to see the flag. A post already
    // running is waited for, while those still queued are dropped unrun.
    ~FakeHost() override {
        {
            const std::lock_guard lock(_mutex);
            _closing = true;
            _busy = false;
        }
        _changed.notify_all();
        _thread.join();
    }

    void log(const std::string& message) override {
        const std::lock_guard lock(_mutex);
        _log.push_back(message);
        _changed.notify_all();
    }
    void report_error(const std::string& message) override {
        const std::lock_guard lock(_mutex);
        _errors.push_back(message);
        _changed.notify_all();
    }
    bool post(std::function<void()> fn) override {
        const std::lock_guard lock(_mutex);
        _posts.push_back(std::move(fn));
        // Counted on queueing, so wait_for_posts() can tell that the bot has asked even while the
        // window is busy. The post is accepted in any case, also while busy.
        ++_posted;
        _changed.notify_all();
        return true;
    }

    HandOver hand_over(const std::string& url) override {
        const std::lock_guard lock(_mutex);
        _handed_over.push_back(url);
        return hand_over_answer;
    }
    int active_downloads() override {
        const std::lock_guard lock(_mutex);
        // Shows that a question really reached the window. Handed-over addresses are not counted
        // here; they have a list of their own.
        ++_questions;
        return active;
    }
    std::vector<std::optional<std::string>> history_titles() override {
        const std::lock_guard lock(_mutex);
        ++_questions;
        return titles;
    }

    // The answers, set by the test while no question is asked.
    HandOver hand_over_answer = HandOver::started;
    int active = 0;
    std::vector<std::optional<std::string>> titles;

    // While busy, posts wait in the queue.
    void set_busy(bool busy) {
        {
            const std::lock_guard lock(_mutex);
            // Holds back the next post; one that is already running is not interrupted.
            _busy = busy;
        }
        _changed.notify_all();
    }

    std::vector<std::string> log_lines() const {
        const std::lock_guard lock(_mutex);
        return _log;
    }
    std::vector<std::string> errors() const {
        const std::lock_guard lock(_mutex);
        return _errors;
    }
    std::vector<std::string> handed_over() const {
        const std::lock_guard lock(_mutex);
        return _handed_over;
    }
    int questions() const {
        const std::lock_guard lock(_mutex);
        return _questions;
    }
    int posted() const {
        const std::lock_guard lock(_mutex);
        return _posted;
    }

    // Returns once every post made before it has run.
    bool sync(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // Shared with the post because the wait may time out first. The post then still sits in
        // the queue and would otherwise write to a variable of a call that has returned.
        auto done = std::make_shared<bool>(false);
        post([this, done] {
            const std::lock_guard lock(_mutex);
            *done = true;
            _changed.notify_all();
        });
        std::unique_lock lock(_mutex);
        // Gives false when the limit passes, as it does if the window is still busy.
        return _changed.wait_for(lock, limit, [&] { return *done; });
    }

    bool wait_for_errors(std::size_t count, std::chrono::milliseconds limit) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, limit, [&] { return _errors.size() >= count; });
    }
    bool wait_for_posts(int count, std::chrono::milliseconds limit) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, limit, [&] { return _posted >= count; });
    }

  private:
    void loop() {
        std::unique_lock lock(_mutex);
        for (;;) {
            // Closing is part of the condition and is tested first, so the thread leaves even
            // while busy or with posts waiting.
            _changed.wait(lock, [&] { return _closing || (!_busy && !_posts.empty()); });
            if (_closing)
                return;
            auto fn = std::move(_posts.front());
            _posts.pop_front();
            // The posted function calls methods that take this mutex, sync()'s own post among
            // them, so holding it here would block the thread on itself. It also lets the bot
            // queue more meanwhile.
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::deque<std::function<void()>> _posts;
    bool _busy = false;
    bool _closing = false;
    int _posted = 0;
    int _questions = 0;
    std::vector<std::string> _log;
    std::vector<std::string> _errors;
    std::vector<std::string> _handed_over;
    // Declared last, so that the queue, the flags and the mutex exist before loop() starts to use
    // them.
    std::thread _thread;
};

}  // namespace tarvelo::core::testing
