/*
 * Installs yt-dlp and ffmpeg into the tools folder. Both installs fetch the published sum first,
 * download to a temporary path, compare the sums and only then rename the result over the old
 * copy. A failure is thrown to the caller, and the TempPath objects own the unfinished files
 * meanwhile. The install functions take no lock themselves: the caller holds ytdlp_lock or
 * ffmpeg_lock around them, as run_install does.
 */
#include "core/tools/tool_install.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/fetch/temp_path.h"
#include "core/tools/archive_members.h"
#include "core/tools/checksums.h"
#include "core/tools/tools_dir.h"
#include "support/atomic_file.h"
#include "support/sha256.h"

namespace tarvelo::core {
namespace {

// A file that can't be opened reads as empty, which published_sha256 then reports as having no
// line for the asset.
std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string published_sha256(const std::string& sums_url, const std::string& asset,
                             const std::filesystem::path& folder, const DownloadOptions& options) {
    const TempPath sums(folder / (asset + ".sha256"));
    try {
        // The empty arguments leave out progress, so the user sees only the tool's own download.
        // Just DownloadError gets the added explanation; other exceptions pass through unchanged.
        download_file(sums_url, sums.path(), {}, {}, options);
    } catch (const DownloadError& error) {
        throw std::runtime_error(std::string("Could not fetch the published checksums. ") +
                                 error.what());
    }
    auto sum = find_sha256(read_whole(sums.path()), asset);
    if (!sum) {
        throw std::runtime_error("The published checksums have no line for " + asset);
    }
    return *sum;
}

void check_sum(const std::filesystem::path& file, const std::string& expected,
               const std::string& what) {
    // An exact text comparison; `expected` is in lower case, as find_sha256 returns it.
    if (support::sha256_file(file) != expected) {
        throw std::runtime_error("The downloaded " + what +
                                 " does not match its published SHA-256 sum");
    }
}

// Executable for everyone, flushed to disk, then renamed over the old copy in one step.
void put_in_place(const std::filesystem::path& staged, const std::filesystem::path& target) {
    support::replace_atomically(staged, target, std::filesystem::perms(0755));
}

}  // namespace

// One mutex for each tool: two installs of yt-dlp wait for each other, while ffmpeg can be
// installed beside them.
std::mutex& ytdlp_lock() {
    static std::mutex lock;
    return lock;
}

std::mutex& ffmpeg_lock() {
    static std::mutex lock;
    return lock;
}

void install_ytdlp(const ToolsConfig& config, const ProgressFn& on_progress) {
    const auto folder = get_tools_dir();
    const auto target = folder / "yt-dlp";
    const auto& sources = config.sources;
    remove_stale_temporaries(target);
    const std::string asset = asset_name(sources.ytdlp_url);
    // Fetched before the tool itself, so a missing sum ends the install without the large
    // download.
    const std::string sum =
        published_sha256(sources.ytdlp_sums_url, asset, folder, config.download);
    const TempPath staged(target);
    download_file(sources.ytdlp_url, staged.path(), on_progress, "Downloading yt-dlp...",
                  config.download);
    // Must stay ahead of put_in_place: when the sums differ this throws, and the copy already
    // installed is untouched.
    check_sum(staged.path(), sum, "yt-dlp");
    put_in_place(staged.path(), target);
    // Reached only once the new copy is in place, so a failed install records no update.
    mark_ytdlp_updated();
}

void install_ffmpeg(const ToolsConfig& config, const ProgressFn& on_progress) {
    const auto folder = get_tools_dir();
    const auto& sources = config.sources;
    const std::string asset = asset_name(sources.ffmpeg_url);
    for (const char* name : {"ffmpeg", "ffprobe"}) {
        remove_stale_temporaries(folder / name);
    }
    remove_stale_temporaries(folder / asset);
    const std::string sum =
        published_sha256(sources.ffmpeg_sums_url, asset, folder, config.download);
    const TempPath archive(folder / asset);
    download_file(sources.ffmpeg_url, archive.path(), on_progress, "Downloading ffmpeg...",
                  config.download);
    // The published sum covers the archive, not its members, so it has to be checked here, before
    // anything is extracted.
    check_sum(archive.path(), sum, "ffmpeg archive");
    if (on_progress) {
        on_progress(jobs::Progress{.stage = "Extracting ffmpeg..."});
    }
    const auto members =
        extract_members(archive.path(), folder, {"ffmpeg", "ffprobe"}, config.member_size_cap);
    // Both members are checked before either is put in place, so an archive with only one of them
    // leaves the installed pair as it was.
    for (const char* name : {"ffmpeg", "ffprobe"}) {
        if (!members.contains(name)) {
            throw std::runtime_error(std::string("The ffmpeg archive holds no ") + name);
        }
    }
    // ffmpeg last: once it is there, so is its ffprobe.
    put_in_place(members.at("ffprobe").path(), folder / "ffprobe");
    // is_ffmpeg_available looks for ffmpeg alone. If the install stops before this rename, a fresh
    // tools folder still has no ffmpeg and is not taken for complete.
    put_in_place(members.at("ffmpeg").path(), folder / "ffmpeg");
}

}  // namespace tarvelo::core
