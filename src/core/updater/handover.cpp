/*
 * Hands a staged build over to a shell script that outlives this process. The launch repeats the
 * permission check itself, so a caller that skips it still gets false. What may be missing, such
 * as a staged program or the identity of the process to wait for, is settled before the private
 * folder is made; from there a failure removes that folder again. In the new build,
 * confirm_update_start closes the loop by creating the marker file named in its environment.
 */
#include "core/updater/handover.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "core/fetch/channels.h"
#include "core/updater/update_script.h"
#include "platform/detached_process.h"
#include "platform/folders.h"
#include "platform/ownership.h"
#include "support/file_writer.h"
#include "support/log.h"

namespace tarvelo::core {
namespace {

namespace fs = std::filesystem;

const support::Logger LOG("updater");

// Folders the package manager or the system own, whatever their owner says.
bool in_system_prefix(const fs::path& dir) {
    static const char* const PREFIXES[] = {"/usr",   "/bin",    "/sbin", "/lib", "/lib32",
                                           "/lib64", "/libx32", "/etc",  "/opt", "/snap"};
    if (dir.parent_path() == dir.root_path()) {
        return true;  // the root itself, or a folder right in it
    }
    // The added slash limits the match to whole folder names: "/opt/app" is refused,
    // "/optical/app" is not.
    const std::string text = dir.string();
    return std::any_of(std::begin(PREFIXES), std::end(PREFIXES), [&](const std::string& prefix) {
        return text == prefix || text.starts_with(prefix + "/");
    });
}

fs::path executable_of(const UpdaterOptions& options) {
    return options.executable ? *options.executable : platform::executable_path();
}

// The status is the entry's own, not that of a link's target, so a symbolic link never counts as
// the program. An entry that cannot be read counts as no executable.
bool is_staged_executable(const fs::directory_entry& entry) {
    std::error_code error;
    const auto status = entry.symlink_status(error);
    return !error && fs::is_regular_file(status) &&
           (status.permissions() & fs::perms::owner_exec) != fs::perms::none &&
           entry.path().filename().string().starts_with("TarveloPro");
}

// The staged program: the running one's name when the new build has it, else the first
// TarveloPro* by name, so a renamed executable is the one started.
std::string staged_executable(const fs::path& stage, const std::string& running_name) {
    std::vector<std::string> names;
    // Counts every entry, executable or not, for the error text only. A stage that is missing or
    // is itself a link is not read and reports 0.
    std::size_t entries = 0;
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(stage, error))) {
        for (const auto& entry : fs::directory_iterator(stage, error)) {
            ++entries;
            if (is_staged_executable(entry)) {
                names.push_back(entry.path().filename().string());
            }
        }
    }
    if (names.empty()) {
        throw UpdateError(
            "La actualización descargada no contiene archivos ejecutables.\nDirectorio staging: " +
            stage.string() + "\nArchivos encontrados: " + std::to_string(entries));
    }
    if (std::find(names.begin(), names.end(), running_name) != names.end()) {
        return running_name;
    }
    // Directory order is unspecified; taking the smallest name makes the choice repeatable.
    return *std::min_element(names.begin(), names.end());
}

// The script gets these by position alone, so a change of order or number here needs the same
// change in the script.
std::vector<std::string> script_arguments(const fs::path& install, const fs::path& stage,
                                          const std::string& new_name, const std::string& old_name,
                                          const platform::InstanceId& program,
                                          const fs::path& folder,
                                          const UpdateScriptTimings& timings) {
    // The limit becomes a number of checks: 60 s at 1 s intervals is 60. The inner max prevents a
    // division by zero, and the outer one keeps one check when the limit is shorter than the
    // interval (500 ms / 1 s gives 0).
    const auto confirm_checks = std::max<long long>(
        1, timings.confirm_limit / std::max(timings.check_interval, std::chrono::milliseconds(1)));
    // The pid goes with its start time because the system may give the same pid to a later
    // process.
    return {install.string(),
            stage.string(),
            new_name,
            std::to_string(program.pid),
            std::to_string(program.start_time),
            (folder / UPDATER_LOG_NAME).string(),
            (folder / "confirmed").string(),
            old_name,
            std::to_string(std::max(1, timings.wait_checks)),
            seconds_arg(timings.check_interval),
            seconds_arg(timings.kill_pause),
            seconds_arg(timings.copy_pause),
            seconds_arg(timings.launch_pause),
            std::to_string(confirm_checks)};
}

platform::InstanceId program_of(const UpdaterOptions& options) {
    if (options.program) {
        return *options.program;
    }
    if (auto self = platform::this_instance()) {
        return *self;
    }
    throw UpdateError("No se pudo leer el proceso del programa en /proc.");
}

}  // namespace

bool can_self_update(const UpdaterOptions& options) {
    if (!options.self_update) {
        return false;
    }
    std::error_code error;
    // Links are resolved first, so a program started through a link is judged by the folder it
    // really lies in.
    const fs::path install = fs::weakly_canonical(executable_of(options), error).parent_path();
    if (error || install.empty() || in_system_prefix(install)) {
        return false;
    }
    // Swapping one folder for another changes entries of its parent, so write access to the folder
    // alone is not enough.
    return platform::owned_and_writable(install) &&
           platform::owned_and_writable(install.parent_path());
}

bool launch_self_update_and_exit(const fs::path& stage_dir, const UpdaterOptions& options) {
    if (!can_self_update(options)) {
        LOG.info("This run cannot replace its own installation");
        return false;
    }
    const fs::path executable = fs::weakly_canonical(executable_of(options));
    const fs::path install = executable.parent_path();
    const std::string old_name = executable.filename().string();
    // Appending an empty name and taking the parent strips a trailing slash: "/d/staging",
    // "/d/staging/" and "/d/x/../staging" all become "/d/staging".
    const fs::path stage = (fs::absolute(stage_dir) / "").lexically_normal().parent_path();
    const std::string new_name = staged_executable(stage, old_name);
    const platform::InstanceId program = program_of(options);

    const fs::path folder = platform::make_private_temp_dir("tarvelo-update");
    const fs::path script = folder / UPDATER_SCRIPT_NAME;
    try {
        support::write_new_file(script, update_script_text(), 0700);
        // The shell reads the script as a file, so what follows the script's path arrives there as
        // $1, $2 and so on.
        std::vector<std::string> argv = {"/bin/sh", script.string()};
        const auto arguments =
            script_arguments(install, stage, new_name, old_name, program, folder, options.script);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // Running in the private folder keeps the script's working directory out of the
        // installation it replaces.
        const auto pid = platform::start_detached(
            {.program = "/bin/sh", .argv = std::move(argv), .working_dir = folder});
        LOG.info("Started the updater script " + script.string() + " as process " +
                 std::to_string(pid));
        return true;
    } catch (...) {
        // The error code keeps a failed cleanup from hiding the exception being rethrown. After
        // success the folder must stay, since the script, its log and the marker live in it.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        throw;
    }
}

void confirm_update_start() noexcept {
    try {
        const char* marker = std::getenv(UPDATE_CONFIRM_VARIABLE);
        // An unset or empty variable ends here, and so does a relative path, whose meaning would
        // depend on the working directory.
        if (marker == nullptr || marker[0] != '/') {
            return;
        }
        support::write_new_file(marker, "", 0600);
    } catch (const std::exception& error) {
        LOG.warn(std::string("Could not confirm the update's start: ") + error.what());
    }
}

}  // namespace tarvelo::core
