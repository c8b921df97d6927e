#include "support/child_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "support/pidfd.h"
#include "support/program_lookup.h"

extern char** environ;

namespace tarvelo::support {

SpawnError::SpawnError(std::string_view program, int error_code)
    : SpawnError(
          Message{"Could not start " + std::string(program) + ": " + std::strerror(error_code)},
          error_code) {}

SpawnError::SpawnError(Message message, int error_code)
    : std::runtime_error(message.text), _error_code(error_code) {}

ProgramNotFound::ProgramNotFound(std::string_view program)
    : SpawnError(Message{"Program not found: " + std::string(program)}, ENOENT) {}

namespace detail {
namespace {

std::filesystem::path resolve_program(const std::string& name) {
    if (name.find('/') == std::string::npos) {
        if (auto found = find_program(name)) {
            return *found;
        }
        throw ProgramNotFound(name);
    }
    // Made absolute now, so a working folder for the child cannot change what runs.
    std::error_code error;
    auto path = std::filesystem::absolute(name, error);
    if (error) {
        throw SpawnError(name, error.value());
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            throw ProgramNotFound(name);
        }
        throw SpawnError(name, errno);
    }
    return path;
}

std::vector<std::string> child_environment(const ChildOptions& options) {
    const auto overridden = [&](std::string_view entry) {
        const auto name = entry.substr(0, entry.find('='));
        for (const auto& [key, value] : options.environment) {
            if (key == name) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        if (!overridden(*entry)) {
            entries.emplace_back(*entry);
        }
    }
    for (const auto& [key, value] : options.environment) {
        if (key.empty() || key.find('=') != std::string::npos) {
            throw std::invalid_argument("Invalid environment variable name: " + key);
        }
        entries.push_back(key + "=" + value);
    }
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> result;
    for (auto& word : words) {
        result.push_back(word.data());
    }
    result.push_back(nullptr);
    return result;
}

// What the forked child needs, all prepared before the fork: between fork and exec
// only async-signal-safe calls may run, as other threads may hold any lock.
struct ExecPlan {
    const char* path;
    char* const* argv;
    char* const* env;
    int stdin_fd;  // -1: /dev/null
    int stdout_fd;
    int stderr_fd;
    const char* working_dir;  // null: ours
    pid_t parent;             // 0: the child may outlive us
    rlim_t max_file_bytes;    // RLIM_INFINITY: no limit of ours
    int report_fd;            // close-on-exec; gets errno when a step fails
};

[[noreturn]] void fail_in_child(const ExecPlan& plan, int error) {
    while (::write(plan.report_fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Runs in the forked child. Its own process group, so signals reach whatever it
// starts; default signal handling and no blocked signals, which would otherwise carry
// over from us and change how it behaves.
[[noreturn]] void exec_child(const ExecPlan& plan) {
    if (::setpgid(0, 0) != 0) {
        fail_in_child(plan, errno);
    }
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &defaults, nullptr);  // SIGKILL and SIGSTOP refuse; fine
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (plan.parent != 0) {
        // Ends it when the thread that forked it ends (our whole process included);
        // we may already be gone by now.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
            fail_in_child(plan, errno);
        }
        if (::getppid() != plan.parent) {
            fail_in_child(plan, ESRCH);
        }
    }
    if (plan.max_file_bytes != RLIM_INFINITY) {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = std::min(plan.max_file_bytes, limit.rlim_max);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            fail_in_child(plan, errno);
        }
    }
    const int stdin_fd = plan.stdin_fd >= 0 ? plan.stdin_fd : ::open("/dev/null", O_RDONLY);
    if (stdin_fd < 0 || ::dup2(stdin_fd, 0) < 0 || ::dup2(plan.stdout_fd, 1) < 0 ||
        ::dup2(plan.stderr_fd, 2) < 0) {
        fail_in_child(plan, errno);
    }
    if (plan.working_dir != nullptr && ::chdir(plan.working_dir) != 0) {
        fail_in_child(plan, errno);
    }
    // Descriptors that libraries opened without close-on-exec stay with us as well;
    // the report pipe closes at the exec, which tells the parent it worked.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        fail_in_child(plan, errno);
    }
    ::execve(plan.path, plan.argv, plan.env);
    fail_in_child(plan, errno);
}

// The child's errno when it failed before its exec; 0 when the exec took place.
int read_child_report(const UniqueFd& report) {
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report.get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

Pipe pipe_for(const std::string& program) {
    try {
        return make_pipe();
    } catch (const std::system_error& error) {
        throw SpawnError(program, error.code().value());
    }
}

void make_nonblocking(const UniqueFd& fd) {
    const int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

// Sees to it that a child we cannot go on managing does not run on unreaped.
void discard(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

SpawnedChild spawn_child(const ChildOptions& options) {
    if (options.argv.empty()) {
        throw std::invalid_argument("A child process needs a program to run.");
    }
    const std::string& program = options.argv.front();
    const auto path = resolve_program(program);
    if (options.working_dir && !std::filesystem::is_directory(*options.working_dir)) {
        throw SpawnError(program, ENOENT);
    }
    auto argv = options.argv;
    auto env = child_environment(options);
    auto argv_pointers = pointers(argv);
    auto env_pointers = pointers(env);

    SpawnedChild child;
    Pipe in;
    if (options.stdin_pipe) {
        in = pipe_for(program);
    }
    Pipe out = pipe_for(program);
    Pipe err;
    if (!options.merge_stderr) {
        err = pipe_for(program);
    }

    Pipe report = pipe_for(program);
    const ExecPlan plan{
        .path = path.c_str(),
        .argv = argv_pointers.data(),
        .env = env_pointers.data(),
        .stdin_fd = options.stdin_pipe ? in.read.get() : -1,
        .stdout_fd = out.write.get(),
        .stderr_fd = options.merge_stderr ? out.write.get() : err.write.get(),
        .working_dir = options.working_dir ? options.working_dir->c_str() : nullptr,
        .parent = options.end_with_parent ? ::getpid() : 0,
        .max_file_bytes = options.max_file_bytes.value_or(RLIM_INFINITY),
        .report_fd = report.write.get(),
    };
    child.pid = ::fork();
    if (child.pid < 0) {
        throw SpawnError(program, errno);
    }
    if (child.pid == 0) {
        exec_child(plan);
    }
    report.write.reset();
    if (const int error = read_child_report(report.read); error != 0) {
        while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw SpawnError(program, error);
    }
    const int pidfd = open_pidfd(child.pid);
    if (pidfd < 0) {
        const int error = errno;
        discard(child.pid);
        throw SpawnError(program, error);
    }
    child.pidfd.reset(pidfd);
    child.stdin_write = std::move(in.write);
    child.out_read = std::move(out.read);
    child.err_read = std::move(err.read);
    make_nonblocking(child.out_read);
    if (child.err_read) {
        make_nonblocking(child.err_read);
    }
    return child;
}

}  // namespace detail
}  // namespace tarvelo::support
