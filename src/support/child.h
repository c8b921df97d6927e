#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvelo::support {

// The child could not be started. error_code() is the errno value behind it
// (EACCES for a file that may not be run, for example).
class SpawnError : public std::runtime_error {
  public:
    // "Could not start PROGRAM: <errno text>".
    SpawnError(std::string_view program, int error_code);

    int error_code() const noexcept { return _error_code; }

  protected:
    struct Message {
        std::string text;
    };
    SpawnError(Message message, int error_code);

  private:
    int _error_code;
};

// The program named by argv[0] does not exist: "Program not found: NAME".
class ProgramNotFound : public SpawnError {
  public:
    explicit ProgramNotFound(std::string_view program);
};

struct ChildOptions {
    // argv[0] names the program: a name with a '/' is taken as a path (relative to
    // our current folder), a bare name is looked up in our PATH (absolute entries only).
    std::vector<std::string> argv;
    // Measured from the start; when it passes, the whole process group is ended.
    std::optional<std::chrono::milliseconds> time_limit;
    // Variables set (or replaced) in the child's copy of our environment.
    std::vector<std::pair<std::string, std::string>> environment;
    std::optional<std::filesystem::path> working_dir;
    // Otherwise the child's stdin reads from /dev/null.
    bool stdin_pipe = false;
    // The child's stderr goes into the stdout pipe, interleaved as it writes them.
    bool merge_stderr = false;
    // How long a group told to end with SIGTERM has before it gets SIGKILL.
    std::chrono::milliseconds kill_grace{2000};
    // The child gets SIGKILL when the thread that spawned it ends, so also when the
    // program is killed. Only for a child that is spawned, read and reaped on one
    // thread that lives as long as it does.
    bool end_with_parent = false;
    // No file the child writes may grow past this: the write that would is refused and
    // SIGXFSZ ends the child (RLIMIT_FSIZE).
    std::optional<std::uint64_t> max_file_bytes;
};

enum class Stream { out, err };

struct CommandResult;

struct ChildExit {
    std::optional<int> exit_code;  // set when the child exited by itself
    std::optional<int> signal;     // set when a signal ended it
    bool timed_out = false;        // the time limit passed and we ended the group
    bool terminated = false;       // terminate() was called before the child was reaped

    bool succeeded() const noexcept { return exit_code == 0 && !timed_out && !terminated; }
    // Whether ChildOptions::max_file_bytes ended it.
    bool passed_file_size_limit() const noexcept;
    bool operator==(const ChildExit&) const = default;
};

// One child process in a process group of its own (so signals reach whatever it
// starts), with stdout and stderr on pipes. Moving is allowed (a moved-from Child
// may only be destroyed or assigned to); copying is not.
// The destructor kills a group whose leader has not been reaped and reaps it:
// no zombie and no child of ours outlives the object.
//
// Threads: one thread reads (read_lines / read_lines_for). terminate() is safe from
// any thread at any time; write_stdin(), close_stdin(), pause() and resume() may run
// on one other thread while the reader works.
class Child {
  public:
    using LineHandler = std::function<void(std::string_view line, Stream from)>;

    // Throws ProgramNotFound before anything starts when the program does not
    // exist, SpawnError for any other failure to start it, std::invalid_argument for
    // an empty argv or an environment name that is empty or holds '='.
    static Child spawn(const ChildOptions& options);

    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    ~Child();

    pid_t pid() const noexcept;

    // Hands on each line of output (see LineSplitter: LF, CR LF or CR ends a line,
    // bytes untouched) until both pipes close and the child has exited, honouring the
    // time limit, then reaps it. A handler that throws stops the reading; the
    // exception leaves here and the child stays owned by this object.
    ChildExit read_lines(const LineHandler& on_line);

    // Receives output exactly as the child wrote it, in blocks (for binary output).
    using ByteHandler = std::function<void(std::string_view bytes, Stream from)>;

    // As read_lines, but hands on raw blocks instead of lines.
    ChildExit read_bytes(const ByteHandler& on_bytes);

    // The same for `wait` (lines keep coming meanwhile; a zero wait takes what is
    // there already), then nullopt while the child still runs. For callers that do
    // something else at intervals, such as measuring a file that grows.
    std::optional<ChildExit> read_lines_for(const LineHandler& on_line,
                                            std::chrono::milliseconds wait);

    // Asks the whole group to end (SIGTERM, and SIGCONT so a paused group hears it);
    // the reader sends SIGKILL after the grace. Never signals a reaped process.
    void terminate() noexcept;

    // SIGSTOP / SIGCONT to the whole group. True when the signal reached it: false once
    // the child has been reaped (or the kernel refused), so a caller's state changes
    // only when the group really stopped or went on.
    bool pause() noexcept;
    bool resume() noexcept;

    // Writes all of `bytes` to the child's stdin (blocking while the pipe is full).
    // False when there is no stdin pipe or the child no longer reads it; SIGPIPE is
    // held off for this thread, so a child that has gone never kills us.
    bool write_stdin(std::string_view bytes);
    void close_stdin() noexcept;

  private:
    struct State;
    explicit Child(std::unique_ptr<State> state);

    using ChunkHandler = ByteHandler;
    std::optional<ChildExit> pump(const ChunkHandler& on_chunk,
                                  std::optional<std::chrono::steady_clock::time_point> until);

    friend CommandResult run(ChildOptions options);

    std::unique_ptr<State> _state;
};

struct CommandResult {
    ChildExit exit;
    std::string out;  // the whole stdout, bytes as written
    std::string err;  // the whole stderr (empty when merged into out)
};

// Runs a short command to its end (or its time limit) and returns all it wrote; both
// streams are read as they come, so a child writing much to both cannot stall. The
// child's stdin is /dev/null whatever options.stdin_pipe says. Throws as Child::spawn.
CommandResult run(ChildOptions options);

}  // namespace tarvelo::support
