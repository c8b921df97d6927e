/*
 * Starts a program detached from this one through posix_spawn, with all preparation expressed as
 * spawn attributes and file actions that the child applies before the program runs. One entry
 * point leaves reaping to the caller; the other builds on it and adds a waiting thread.
 */
#include "platform/detached_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace tarvelo::platform {
namespace {

// Ties the two spawn structures to a scope, so they are released also when the start throws.
// Copying is barred because both copies would destroy the same contents.
class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        ::posix_spawnattr_destroy(&attr);
        ::posix_spawn_file_actions_destroy(&actions);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

}  // namespace

pid_t spawn_detached(const DetachedCommand& command) {
    SpawnSetup setup;
    // Ignored signals and the signal mask survive an exec, so both are reset explicitly.
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&setup.attr, &all);
    ::posix_spawnattr_setsigmask(&setup.attr, &none);
    ::posix_spawnattr_setflags(&setup.attr,
                               POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // File actions run in the order added: the standard three are opened before everything from 3
    // up is closed.
    for (const int fd : {0, 1, 2}) {
        ::posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null",
                                           fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    // Descriptors opened without close-on-exec, by us or a library, stay ours.
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (command.working_dir) {
        ::posix_spawn_file_actions_addchdir_np(&setup.actions, command.working_dir->c_str());
    }
    // posix_spawn wants pointers to mutable characters, hence the copy. The vector must not grow
    // once its pointers are taken.
    std::vector<std::string> words = command.argv;
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The error comes as the return value, not through errno.
    if (const int error = ::posix_spawn(&pid, command.program.c_str(), &setup.actions, &setup.attr,
                                        argv.data(), environ);
        error != 0) {
        throw std::system_error(error, std::generic_category(),
                                "Could not start " + command.program.string());
    }
    return pid;
}

pid_t start_detached(const DetachedCommand& command) {
    const pid_t pid = spawn_detached(command);
    // An ended child stays a zombie until waited for; the wait resumes when a signal interrupts
    // it.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pid;
}

}  // namespace tarvelo::platform
