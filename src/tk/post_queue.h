#pragma once

#include <deque>
#include <functional>
#include <mutex>

struct Tcl_ThreadId_;

namespace tarvelo::tk::detail {

// Callables waiting for the Tk thread. The queue holds them itself: the Tcl event queued
// for each one only wakes the Tk thread, because Tcl may free a queued event without ever
// running it (no destructor would run then).
class PostQueue {
  public:
    // Made on the Tk thread, which it then wakes.
    PostQueue();
    PostQueue(const PostQueue&) = delete;
    PostQueue& operator=(const PostQueue&) = delete;

    // Any thread. False once closed.
    bool push(std::function<void()>& fn);
    // Tk thread: runs the oldest waiting callable, if any.
    void run_next() noexcept;
    // Tk thread: refuses later pushes, destroys what waits and withdraws its wake-ups.
    void close() noexcept;

  private:
    std::mutex _mutex;
    std::deque<std::function<void()>> _waiting;
    bool _closed = false;
    Tcl_ThreadId_* _thread;
};

}  // namespace tarvelo::tk::detail
