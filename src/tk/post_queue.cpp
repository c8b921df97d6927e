#include "tk/post_queue.h"

#include <tcl.h>

#include "tk/detail.h"
#include "tk/post.h"

namespace tarvelo::tk {
namespace detail {
namespace {

// Tcl frees this block with Tcl_Free after on_wake returns 1, so it holds no C++ object.
struct Wake {
    Tcl_Event header;
    PostQueue* queue;
};

int on_wake(Tcl_Event* event, int flags) noexcept {
    // Posts run where a zero-delay timer would: not inside "update idletasks", nor inside
    // Tk's own waits for a window's map or configure notice, which service window events
    // only and would find their window destroyed by a post.
    if ((flags & TCL_TIMER_EVENTS) == 0) {
        return 0;
    }
    reinterpret_cast<Wake*>(event)->queue->run_next();
    return 1;
}

int is_wake_of(Tcl_Event* event, ClientData queue) noexcept {
    return event->proc == on_wake && reinterpret_cast<Wake*>(event)->queue == queue ? 1 : 0;
}

}  // namespace

PostQueue::PostQueue() : _thread(Tcl_GetCurrentThread()) {}

bool PostQueue::push(std::function<void()>& fn) {
    const std::lock_guard lock(_mutex);
    if (_closed) {
        return false;
    }
    _waiting.push_back(std::move(fn));
    // One wake-up per callable, queued under our lock: after close() has taken the lock no
    // wake-up can reach a thread whose notifier may be gone.
    auto* wake = reinterpret_cast<Wake*>(Tcl_Alloc(sizeof(Wake)));
    wake->header.proc = on_wake;
    wake->header.nextPtr = nullptr;
    wake->queue = this;
    Tcl_ThreadQueueEvent(_thread, &wake->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(_thread);
    return true;
}

void PostQueue::run_next() noexcept {
    std::function<void()> fn;
    {
        const std::lock_guard lock(_mutex);
        if (_waiting.empty()) {
            return;
        }
        fn = std::move(_waiting.front());
        _waiting.pop_front();
    }
    try {
        fn();
    } catch (...) {
        report_callback_exception();
    }
}

void PostQueue::close() noexcept {
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(_mutex);
        _closed = true;
        dropped.swap(_waiting);
    }
    Tcl_DeleteEvents(is_wake_of, this);
}

}  // namespace detail

bool Poster::post(std::function<void()> fn) const {
    return _queue != nullptr && _queue->push(fn);
}

}  // namespace tarvelo::tk
