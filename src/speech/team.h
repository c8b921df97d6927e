#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvelo::speech {

// Below the Tk thread, so a long transcription never makes the window sluggish.
inline constexpr int COMPUTE_NICE = 10;

// The engine's own threads for its many short loops. A decoder step runs dozens of
// loops of a few microseconds each; an OpenMP region makes two system calls each time,
// which cost more than the loop on some machines. The members wait for work spinning a
// while, then asleep, so a run costs no system call while work keeps coming.
class Team {
  public:
    // What a run calls: range(context, begin, end) for one part of the indices.
    using Range = void (*)(const void* context, int begin, int end);

    // The process's team, `size` threads with the caller (set_compute_threads).
    static Team& shared();

    Team() = default;
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;
    ~Team();

    // The caller plus size − 1 members, each below the caller's priority.
    void resize(int size);

    // Shares [0, count) out in contiguous parts, the caller taking the first, and
    // returns once every part is done; what a part throws is rethrown then. A run from
    // inside a part, or while another thread runs one, goes on the calling thread alone.
    void run(int count, const void* context, Range range);

  private:
    void stop_members();
    void serve(int part, unsigned seen);
    void run_part(int part) noexcept;

    std::mutex _running;  // held by the one run the members serve
    std::vector<std::thread> _members;
    int _size = 1;
    // The run in progress, written before `_generation` moves on.
    const void* _context = nullptr;
    Range _range = nullptr;
    int _count = 0;
    std::vector<std::exception_ptr> _failures;
    std::atomic<unsigned> _generation{0};
    std::atomic<int> _unfinished{0};
    std::atomic<bool> _stopping{false};
};

}  // namespace tarvelo::speech
