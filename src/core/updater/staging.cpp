/*
 * Takes an update from its address to an unpacked folder under the data folder. Each run first
 * deletes leftovers, then downloads, checks and extracts. The checks go from cheap to costly
 * (size, end of file, hash of the whole file) and all pass before anything is extracted. Archive
 * and staging folder have fixed names, so only one run at a time may use them. One text callback
 * serves both the download and the extraction.
 */
#include "core/updater/staging.h"

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "core/folders.h"
#include "core/updater/zip_archive.h"
#include "platform/folders.h"
#include "support/log.h"
#include "support/sha256.h"

namespace tarvelo::core {
namespace {

namespace fs = std::filesystem;

const support::Logger LOG("updater");

constexpr std::uintmax_t MIN_ARCHIVE_SIZE = 1024;
constexpr double REPORT_INTERVAL = 0.15;

double wall_clock_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A path that does not exist is no error here, so this also serves a first run.
void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// A file whose size cannot be read is treated as one of 0 bytes. The limit itself passes: 1023
// bytes fail, 1024 do not.
void check_size(const fs::path& archive) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(archive, error);
    if (error || size < MIN_ARCHIVE_SIZE) {
        throw UpdateError("La descarga falló: archivo demasiado pequeño (" +
                          std::to_string(error ? 0 : size) +
                          " bytes). Verifica que la URL de actualización sea correcta.");
    }
}

// Catches an error page saved in place of the archive: such a file has no ZIP end record. Damage
// further inside shows up in the later steps.
void check_zip(const fs::path& archive) {
    if (!has_zip_directory(archive)) {
        remove_quietly(archive);
        throw UpdateError(
            "El archivo descargado no es un ZIP válido. Es posible que la URL de actualización "
            "sea incorrecta (error 404).");
    }
}

// Nothing of an archive the feed does not vouch for is ever extracted.
void check_sum(const fs::path& archive, const std::string& expected) {
    // This compares text, so the expected sum must be lower-case hex like the computed one.
    if (support::sha256_file(archive) != expected) {
        remove_quietly(archive);
        throw UpdateError("La actualización descargada no coincide con su suma SHA-256.");
    }
}

// The first member always reports, then at most one each 0.15 s, and the last.
MemberDone progress_reporter(const StageProgressFn& on_progress, const UpdaterOptions& options) {
    // An empty function is a valid answer: extract_zip tests it before each call.
    if (!on_progress) {
        return {};
    }
    const auto clock = options.clock ? options.clock : wall_clock_seconds;
    // `last` lives in the returned function. Starting from 0, with a clock that counts from 1970,
    // the first difference is huge and the first member reports. Members finished 0.10 s and 0.16
    // s after it then give one report, at 0.16 s.
    return [on_progress, clock, last = 0.0](std::size_t number, std::size_t total) mutable {
        const double now = clock();
        if (now - last >= REPORT_INTERVAL || number == total) {
            last = now;
            on_progress("Instalando actualización... (" + std::to_string(number) + "/" +
                        std::to_string(total) + " archivos)");
        }
    };
}

// The download's own limits give way to the archive's: the speed floor ends a stalled
// or trickling transfer, and the overall limit is each channel's and all of theirs.
DownloadOptions archive_download(const UpdaterOptions& options) {
    // The changes go into a copy, so the limits in `options` still hold for other downloads.
    DownloadOptions download = options.download;
    download.limits.speed_floor = options.archive_limits.speed_floor;
    download.limits.overall = options.archive_limits.overall;
    download.limits.transfer = options.archive_limits.overall;
    download.limits.child = options.archive_limits.overall;
    return download;
}

// Nothing is moved: a build wrapped in one top folder is used where it lies.
fs::path unwrapped(const fs::path& staging) {
    // Two entries are enough to decide, so the loop stops there. A lone file or a lone link to a
    // folder leaves the staging folder itself as the result.
    std::vector<fs::directory_entry> entries;
    for (const auto& entry : fs::directory_iterator(staging)) {
        entries.push_back(entry);
        if (entries.size() > 1) {
            return staging;
        }
    }
    const bool one_folder =
        entries.size() == 1 && entries[0].is_directory() && !entries[0].is_symlink();
    return one_folder ? entries[0].path() : staging;
}

}  // namespace

fs::path update_root_dir() {
    const fs::path root = get_data_dir() / "update";
    platform::make_dirs(root);
    return root;
}

fs::path download_and_stage_update(const UpdateInfo& info, const StageProgressFn& on_progress,
                                   const UpdaterOptions& options) {
    const fs::path root = update_root_dir();
    const fs::path archive = root / "update.zip";
    const fs::path staging = root / "staging";
    remove_quietly(staging);
    remove_quietly(archive);

    LOG.info("Downloading the update " + info.version);
    // The callback is held by reference, which works because the download finishes before this
    // function returns.
    const ProgressFn download_progress = [&on_progress](const jobs::Progress& progress) {
        if (on_progress)
            on_progress(transfer_text(progress));
    };
    download_file(info.url, archive, download_progress, "Descargando actualización...",
                  archive_download(options));
    check_size(archive);
    check_zip(archive);
    check_sum(archive, info.sha256);

    // The folder is made only now, so a refused archive leaves no staging folder. If extraction
    // throws, the partial folder and the archive stay until the next run clears them.
    platform::make_dirs(staging);
    extract_zip(archive, staging, {options.max_members, options.max_total_bytes},
                progress_reporter(on_progress, options));
    remove_quietly(archive);
    const fs::path staged = unwrapped(staging);
    LOG.info("The update is staged in " + staged.string());
    return staged;
}

}  // namespace tarvelo::core
