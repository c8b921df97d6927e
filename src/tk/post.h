#pragma once

#include <functional>
#include <memory>

namespace tarvelo::tk {

namespace detail {
class PostQueue;
}

// The one way from a worker thread to the Tk thread. Any thread may copy and use a Poster;
// it stays safe after the Interp is gone, and then refuses every post.
class Poster {
  public:
    Poster() = default;  // refuses every post
    explicit Poster(std::shared_ptr<detail::PostQueue> queue) : _queue(std::move(queue)) {}

    // Queues `fn` to run on the Tk thread after the earlier posts of the calling thread.
    // Returns false once the main loop has ended; `fn` is then destroyed here, unrun.
    bool post(std::function<void()> fn) const;

  private:
    std::shared_ptr<detail::PostQueue> _queue;
};

}  // namespace tarvelo::tk
