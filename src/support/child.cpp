/*
 * Runs a child process and carries its output, time limit and ending through one loop, pump().
 * spawn() fills a State with the pid, pidfd and pipes; a round of pump() checks the timers, waits
 * in ppoll for output, the leader's exit or a wake-up, and reads what is ready. When the pipes are
 * closed and the leader has exited, reap() records the result. terminate(), pause() and resume()
 * may come from another thread, so signalling and reaping share a mutex and the reaped flag.
 */
#include "support/child.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "support/child_spawn.h"
#include "support/line_splitter.h"
#include "support/pidfd.h"
#include "support/unique_fd.h"

namespace tarvelo::support {

bool ChildExit::passed_file_size_limit() const noexcept {
    return signal == SIGXFSZ;
}

using Clock = std::chrono::steady_clock;

// Lives behind a unique_ptr so its address stays put when the Child is moved: the mutex cannot
// move, and the handler from lines_to() keeps a pointer to it.
struct Child::State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { kill_and_reap(); }

    void kill_and_reap() noexcept;
    bool signal_group(int sig) noexcept;
    bool signal_group_locked(int sig) noexcept;
    void check_timers(Clock::time_point now) noexcept;
    std::optional<Clock::time_point> next_timer(std::optional<Clock::time_point> until) const;
    void wait_and_read(const ChunkHandler& on_chunk, std::optional<Clock::time_point> wake_at);
    void read_once(UniqueFd& fd, Stream from, const ChunkHandler& on_chunk);
    void drain_and_close(const ChunkHandler& on_chunk);
    void reap() noexcept;
    ChunkHandler lines_to(const LineHandler& on_line);
    // The leader's exit alone is not enough, as its last output may still sit in the pipes. With
    // merge_stderr there is no err pipe, so err counts as closed from the start.
    bool done_reading() const { return leader_exited && !out && !err; }

    pid_t pid = -1;
    UniqueFd pidfd;
    UniqueFd stdin_write;
    UniqueFd out;
    UniqueFd err;
    UniqueFd wake;  // an eventfd that terminate() uses to rouse the reader
    std::optional<Clock::time_point> deadline;
    std::chrono::milliseconds kill_grace{0};

    // Reaping and signalling take turns under this lock, so no signal can reach a
    // pid that waitpid has already given back to the system.
    std::mutex mutex;
    bool reaped = false;
    std::atomic<bool> terminate_requested{false};

    // Owned by the reading thread.
    bool leader_exited = false;
    bool timed_out = false;
    // Being set also means the group has been told to end, so check_timers() starts the grace
    // once.
    std::optional<Clock::time_point> sigkill_at;
    bool sigkill_sent = false;
    std::optional<ChildExit> exit;
    LineSplitter out_lines;
    LineSplitter err_lines;
    std::array<char, 65536> buffer{};
};

// The caller must hold the mutex, which is not recursive; terminate() calls this form because it
// has the lock already. The signal goes to the leader through its pidfd and then to the group, and
// one success is enough for true.
bool Child::State::signal_group_locked(int sig) noexcept {
    if (reaped || pid < 0) {
        return false;
    }
    const bool leader = send_signal(pidfd.get(), sig) == 0;
    // While the leader is unreaped (a zombie at worst) its pid stays the group's id.
    const bool group = ::kill(-pid, sig) == 0;
    return leader || group;
}

bool Child::State::signal_group(int sig) noexcept {
    std::lock_guard lock(mutex);
    return signal_group_locked(sig);
}

// Runs in the destructor body, while the pidfd member is still open. It returns at once after
// reap() has set reaped, or when a failed spawn left pid at -1.
void Child::State::kill_and_reap() noexcept {
    if (reaped || pid < 0) {
        return;
    }
    signal_group(SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
}

// With a 10 s limit and the default grace of 2000 ms, SIGTERM goes out at about 10 s and SIGKILL
// at about 12 s. After terminate() the grace counts from the round that notices the request.
void Child::State::check_timers(Clock::time_point now) noexcept {
    if (deadline && !timed_out && now >= *deadline) {
        timed_out = true;
    }
    if ((timed_out || terminate_requested) && !sigkill_at) {
        signal_group(SIGTERM);
        signal_group(SIGCONT);
        sigkill_at = now + kill_grace;
    }
    if (sigkill_at && !sigkill_sent && now >= *sigkill_at) {
        signal_group(SIGKILL);
        sigkill_sent = true;
    }
}

std::optional<Clock::time_point> Child::State::next_timer(
    std::optional<Clock::time_point> until) const {
    std::optional<Clock::time_point> next = until;
    const auto consider = [&](std::optional<Clock::time_point> at) {
        if (at && (!next || *at < *next)) {
            next = at;
        }
    };
    // A timer that has fired is left out; its past time would make later waits zero long and the
    // loop would spin.
    if (!timed_out) {
        consider(deadline);
    }
    if (!sigkill_sent) {
        consider(sigkill_at);
    }
    return next;
}

// Does one read of at most 65536 bytes, so a busy stream cannot keep the other waiting. EAGAIN and
// EINTR leave the pipe open for a later round; other errors count as its end.
void Child::State::read_once(UniqueFd& fd, Stream from, const ChunkHandler& on_chunk) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n > 0) {
        on_chunk(std::string_view(buffer.data(), static_cast<std::size_t>(n)), from);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        fd.reset();
        on_chunk({}, from);  // an empty piece marks the end of the stream
    }
}

void Child::State::wait_and_read(const ChunkHandler& on_chunk,
                                 std::optional<Clock::time_point> wake_at) {
    // poll skips the negative entries: closed pipes, a leader already seen to exit.
    std::array<pollfd, 4> fds{{
        {out ? out.get() : -1, POLLIN, 0},
        {err ? err.get() : -1, POLLIN, 0},
        {leader_exited ? -1 : pidfd.get(), POLLIN, 0},
        {wake.get(), POLLIN, 0},
    }};
    timespec timeout{};
    if (wake_at) {
        // ppoll refuses a negative timeout, so a time already past becomes zero. 2.5 s left gives
        // tv_sec 2 and tv_nsec 500000000.
        const auto left = std::max(Clock::duration::zero(), *wake_at - Clock::now());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timeout.tv_sec = ns / 1'000'000'000;
        timeout.tv_nsec = ns % 1'000'000'000;
    }
    if (::ppoll(fds.data(), fds.size(), wake_at ? &timeout : nullptr, nullptr) <= 0) {
        return;  // a timer is due, or a signal interrupted the wait
    }
    if (fds[2].revents != 0) {
        leader_exited = true;
    }
    if (fds[3].revents != 0) {
        std::uint64_t value = 0;
        // Reading sets the eventfd back to zero, or the next ppoll would return at once. The
        // request itself is found by check_timers() in the next round.
        [[maybe_unused]] const auto n = ::read(wake.get(), &value, sizeof value);
    }
    if (fds[0].revents != 0) {
        read_once(out, Stream::out, on_chunk);
    }
    if (fds[1].revents != 0) {
        read_once(err, Stream::err, on_chunk);
    }
}

// A process that left our group can hold the pipes open for ever: once the group is
// killed and the leader is gone, take what is already there and stop listening.
void Child::State::drain_and_close(const ChunkHandler& on_chunk) {
    for (auto [fd, from] : {std::pair{&out, Stream::out}, std::pair{&err, Stream::err}}) {
        // The bound ends this even when such a process keeps writing: 16 reads of 65536 bytes take
        // at most 1 MiB per stream. The pipes are non-blocking, so an empty one cannot hang a
        // read.
        for (int reads = 0; *fd && reads < 16; ++reads) {
            read_once(*fd, from, on_chunk);
        }
        if (*fd) {
            fd->reset();
            on_chunk({}, from);
        }
    }
}

void Child::State::reap() noexcept {
    // Wait for the exit without reaping, so the lock is never held across a wait.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    int status = 0;
    bool known = false;
    ChildExit result;
    {
        std::lock_guard lock(mutex);
        pid_t got = -1;
        while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        known = got == pid;
        reaped = true;
        // Read under the lock, so a terminate() that comes after the reaping cannot alter the
        // result.
        result.terminated = terminate_requested;
    }
    // If waitpid failed, exit_code and signal both stay unset and succeeded() is false.
    if (known && WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (known && WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.timed_out = timed_out;
    exit = result;
}

Child::Child(std::unique_ptr<State> state) : _state(std::move(state)) {}
Child::Child(Child&&) noexcept = default;
// Assigning over a Child destroys its old State, which kills a group still unreaped.
Child& Child::operator=(Child&&) noexcept = default;
Child::~Child() = default;

Child Child::spawn(const ChildOptions& options) {
    auto state = std::make_unique<State>();
    // Made before the child starts, so a failure here leaves no process to clean up.
    state->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state->wake) {
        throw SpawnError(options.argv.empty() ? "" : options.argv.front(), errno);
    }
    auto spawned = detail::spawn_child(options);
    state->pid = spawned.pid;
    state->pidfd = std::move(spawned.pidfd);
    state->stdin_write = std::move(spawned.stdin_write);
    state->out = std::move(spawned.out_read);
    state->err = std::move(spawned.err_read);
    if (options.time_limit) {
        state->deadline = Clock::now() + *options.time_limit;
    }
    state->kill_grace = options.kill_grace;
    return Child(std::move(state));
}

pid_t Child::pid() const noexcept {
    return _state->pid;
}

std::optional<ChildExit> Child::pump(const ChunkHandler& on_chunk,
                                     std::optional<Clock::time_point> until) {
    State& s = *_state;
    bool looked = false;  // even a zero wait takes what is there already
    while (!s.exit) {
        if (s.done_reading()) {
            s.reap();
            break;
        }
        const auto now = Clock::now();
        s.check_timers(now);
        if (s.leader_exited && s.sigkill_sent) {
            s.drain_and_close(on_chunk);
            continue;
        }
        // With a zero wait, the first round finds until already reached but looked still false, so
        // it polls once; the second returns nullopt.
        if (until && now >= *until && looked) {
            return std::nullopt;
        }
        s.wait_and_read(on_chunk, s.next_timer(until));
        looked = true;
    }
    return s.exit;
}

// The handler keeps a reference to on_line, so it must not outlive the call it was made for. The
// splitters belong to State, so a line begun in one read_lines_for() call can be completed in the
// next.
Child::ChunkHandler Child::State::lines_to(const LineHandler& on_line) {
    return [this, &on_line](std::string_view bytes, Stream from) {
        LineSplitter& splitter = from == Stream::out ? out_lines : err_lines;
        const auto forward = [&](std::string_view line) { on_line(line, from); };
        if (bytes.empty()) {
            splitter.finish(forward);
        } else {
            splitter.feed(bytes, forward);
        }
    };
}

std::optional<ChildExit> Child::read_lines_for(const LineHandler& on_line,
                                               std::chrono::milliseconds wait) {
    return pump(_state->lines_to(on_line), Clock::now() + wait);
}

ChildExit Child::read_lines(const LineHandler& on_line) {
    return *pump(_state->lines_to(on_line), std::nullopt);
}

// on_bytes goes to pump() unwrapped, so it also receives one empty block as each pipe ends.
ChildExit Child::read_bytes(const ByteHandler& on_bytes) {
    return *pump(on_bytes, std::nullopt);
}

void Child::terminate() noexcept {
    State& s = *_state;
    {
        std::lock_guard lock(s.mutex);
        if (s.reaped) {
            return;
        }
        // Set before the wake-up is written, so the roused reader finds it.
        s.terminate_requested = true;
        s.signal_group_locked(SIGTERM);
        s.signal_group_locked(SIGCONT);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(s.wake.get(), &one, sizeof one);
}

// The time limit goes on running while the group is paused.
bool Child::pause() noexcept {
    return _state->signal_group(SIGSTOP);
}

bool Child::resume() noexcept {
    return _state->signal_group(SIGCONT);
}

namespace {

// Holds SIGPIPE off for this thread while it writes to a pipe whose reader may be
// gone, and takes back a SIGPIPE that the write raised, so a child that has exited
// cannot end our program and no other code's signal handling changes.
class SigpipeBlock {
  public:
    SigpipeBlock() {
        ::sigemptyset(&_pipe);
        ::sigaddset(&_pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &_pipe, &_old);
        sigset_t pending;
        ::sigpending(&pending);
        _was_pending = ::sigismember(&pending, SIGPIPE) == 1;
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;
    ~SigpipeBlock() { ::pthread_sigmask(SIG_SETMASK, &_old, nullptr); }

    void discard_raised() {
        // A SIGPIPE that was pending before our write is not ours to take.
        if (_was_pending) {
            return;
        }
        const timespec zero{};
        // Must come before the destructor restores the mask, or the pending signal could be
        // delivered then. The zero timeout takes it without waiting.
        while (::sigtimedwait(&_pipe, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }

  private:
    sigset_t _pipe;
    sigset_t _old;
    bool _was_pending = false;
};

}  // namespace

// On false, part of the bytes may already have gone into the pipe. An empty `bytes` gives true as
// long as the pipe is open.
bool Child::write_stdin(std::string_view bytes) {
    State& s = *_state;
    if (!s.stdin_write) {
        return false;
    }
    SigpipeBlock block;
    while (!bytes.empty()) {
        const ssize_t n = ::write(s.stdin_write.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            if (errno == EPIPE) {
                block.discard_raised();
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Child::close_stdin() noexcept {
    _state->stdin_write.reset();
}

CommandResult run(ChildOptions options) {
    // Nothing here would write to the pipe, so a child reading its stdin would wait for input that
    // never comes.
    options.stdin_pipe = false;
    Child child = Child::spawn(options);
    CommandResult result;
    const auto collect = [&](std::string_view bytes, Stream from) {
        (from == Stream::out ? result.out : result.err).append(bytes);
    };
    result.exit = *child.pump(collect, std::nullopt);
    return result;
}

}  // namespace tarvelo::support
