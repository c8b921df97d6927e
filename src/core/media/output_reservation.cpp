/*
 * Claims an output name on disk before a tool runs and later either fills it or gives it up.
 * reserve() creates two empty files, the final name and a hidden one beside it, and the returned
 * object owns both. commit() renames the hidden file over the final one, while discard() deletes
 * the pair. One flag, _settled, decides whether there is still something to delete, and moves hand
 * that duty over.
 */
#include "core/media/output_reservation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>

#include "support/atomic_file.h"

namespace tarvelo::core::media {
namespace {

namespace fs = std::filesystem;

// Tries so many names before giving up on a folder that seems to hold every one.
constexpr int MAX_NAMES = 100'000;
constexpr int MAX_TEMPORARY_TRIES = 100;

enum class Created { yes, taken };

// An empty file made only when nothing of that name exists ("x": O_EXCL, which also
// refuses to follow a link); made with the user's umask, like any file a program saves.
Created create_exclusively(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file != nullptr) {
        std::fclose(file);
        return Created::yes;
    }
    // Copied at once, because building the message below may change errno.
    const int error = errno;
    if (error == EEXIST) {
        return Created::taken;
    }
    throw std::runtime_error("Could not create " + path.string() + ": " + std::strerror(error));
}

std::string random_tag() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    static constexpr char HEX[] = "0123456789abcdef";
    std::string tag(8, '0');
    for (char& c : tag) {
        c = HEX[generator() % 16];
    }
    return tag;
}

fs::path make_temporary_beside(const fs::path& path) {
    const std::string stem = path.stem().string();
    const std::string extension = path.extension().string();
    for (int attempt = 0; attempt < MAX_TEMPORARY_TRIES; ++attempt) {
        // "clip.gif" becomes a name like ".clip-3fa09c1e.part.gif". It shares the folder with the
        // final file, so commit() can rename within one file system.
        const fs::path temporary =
            path.parent_path() / ("." + stem + "-" + random_tag() + ".part" + extension);
        if (create_exclusively(temporary) == Created::yes) {
            return temporary;
        }
    }
    throw std::runtime_error("Could not create a temporary file beside " + path.string());
}

}  // namespace

ReservedOutput ReservedOutput::reserve(const fs::path& folder,
                                       const std::function<std::string(int n)>& name_for) {
    if (folder.empty()) {
        throw std::runtime_error("No output folder is chosen.");
    }
    for (int n = 0; n < MAX_NAMES; ++n) {
        const fs::path path = folder / name_for(n);
        // Just a taken name leads to the next n; any other failure throws out of the loop, as
        // trying more names would not help.
        if (create_exclusively(path) == Created::taken) {
            continue;
        }
        try {
            return ReservedOutput(path, make_temporary_beside(path));
        } catch (...) {
            // No ReservedOutput owns the claimed name yet, so no destructor would remove it.
            std::error_code ignored;
            fs::remove(path, ignored);
            throw;
        }
    }
    throw std::runtime_error("No free file name is left in " + folder.string());
}

// The source is marked settled, or its destructor would delete the files that now belong to the
// new object.
ReservedOutput::ReservedOutput(ReservedOutput&& other) noexcept
    : _path(std::move(other._path)),
      _temporary(std::move(other._temporary)),
      _settled(std::exchange(other._settled, true)) {}

ReservedOutput& ReservedOutput::operator=(ReservedOutput&& other) noexcept {
    if (this != &other) {
        // The files held so far are removed first; once the paths are overwritten nothing could
        // find them.
        discard();
        _path = std::move(other._path);
        _temporary = std::move(other._temporary);
        _settled = std::exchange(other._settled, true);
    }
    return *this;
}

ReservedOutput::~ReservedOutput() {
    discard();
}

void ReservedOutput::commit() {
    std::error_code error;
    // The temporary file was created empty by reserve(), so its existence proves nothing; its size
    // shows whether the tool wrote to it.
    const auto size = fs::file_size(_temporary, error);
    if (error || size == 0) {
        throw std::runtime_error("ffmpeg finished without writing " + _path.filename().string() +
                                 ".");
    }
    support::replace_atomically(_temporary, _path);
    // Set after the rename, so that a throw above leaves the object unsettled and discard() still
    // removes both files.
    _settled = true;
}

void ReservedOutput::discard() noexcept {
    if (_settled) {
        return;
    }
    _settled = true;
    std::error_code ignored;
    fs::remove(_temporary, ignored);
    fs::remove(_path, ignored);
}

}  // namespace tarvelo::core::media
