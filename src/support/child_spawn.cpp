#include "support/child_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

class FileActions {
  public:
    FileActions() { ::posix_spawn_file_actions_init(&_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() { ::posix_spawn_file_actions_destroy(&_actions); }
    posix_spawn_file_actions_t* get() { return &_actions; }

  private:
    posix_spawn_file_actions_t _actions;
};

class SpawnAttributes {
  public:
    SpawnAttributes() { ::posix_spawnattr_init(&_attr); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&_attr); }
    posix_spawnattr_t* get() { return &_attr; }

  private:
    posix_spawnattr_t _attr;
};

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

void check(int error, const std::string& program) {
    if (error != 0) {
        throw SpawnError(program, error);
    }
}

// Signal dispositions we ignore (SIGPIPE, say) and signals a thread has blocked
// would otherwise carry over into the child and change how it behaves.
void set_attributes(SpawnAttributes& attr, const std::string& program) {
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    check(::posix_spawnattr_setsigdefault(attr.get(), &all), program);
    check(::posix_spawnattr_setsigmask(attr.get(), &none), program);
    check(::posix_spawnattr_setpgroup(attr.get(), 0), program);
    check(::posix_spawnattr_setflags(
              attr.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
          program);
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

    FileActions actions;
    if (options.stdin_pipe) {
        check(::posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), 0), program);
    } else {
        check(::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0),
              program);
    }
    check(::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), 1), program);
    const int err_target = options.merge_stderr ? out.write.get() : err.write.get();
    check(::posix_spawn_file_actions_adddup2(actions.get(), err_target, 2), program);
    if (options.working_dir) {
        check(::posix_spawn_file_actions_addchdir_np(actions.get(), options.working_dir->c_str()),
              program);
    }
    // Descriptors that libraries opened without close-on-exec stay with us as well.
    check(::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3), program);

    SpawnAttributes attr;
    set_attributes(attr, program);

    check(::posix_spawn(&child.pid, path.c_str(), actions.get(), attr.get(), argv_pointers.data(),
                        env_pointers.data()),
          program);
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
