/*
 * Follows a download's output lines to learn which files it names, so that leftovers can be
 * deleted afterwards. take_line() sorts the names into fetched and made files and remembers the
 * latest as the final one. The two removal methods work from those lists: one spares the final
 * file, the other removes all listed files and their pieces. Deletion errors are ignored.
 */
#include "core/playlist/entry_files.h"

#include <algorithm>
#include <string>

#include "core/downloader/ytdlp_output.h"

namespace tarvelo::core {
namespace {

namespace fs = std::filesystem;

void remove_quietly(const fs::path& path) noexcept {
    std::error_code error;
    fs::remove(path, error);
}

// "name.temp.ext", where yt-dlp has ffmpeg write before renaming.
fs::path temp_form(const fs::path& path) {
    fs::path temp = path;
    temp.replace_extension(".temp" + path.extension().string());
    return temp;
}

// Removes "name.part", "name.ytdl", the fragments "name.part-FragN[.part]" and the
// temporary form of `path`.
void remove_pieces(const fs::path& path) noexcept {
    const std::string name = path.filename().string();
    for (const char* suffix : {".part", ".ytdl"}) {
        remove_quietly(path.parent_path() / (name + suffix));
    }
    remove_quietly(temp_form(path));
    std::error_code error;
    for (fs::directory_iterator it(path.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with(name + ".part-Frag")) {
            remove_quietly(it->path());
        }
    }
}

// Looks at a link itself, so a dangling one counts as there.
bool is_there(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

std::optional<fs::path> EntryFiles::in_folder(const fs::path& named) const {
    // Normalised before the comparison, so "../x.mp4" shows its real parent and is refused, as is
    // a file in a subfolder.
    const fs::path path = (named.is_absolute() ? named : _folder / named).lexically_normal();
    if (path.parent_path() != _folder || !path.has_filename()) {
        return std::nullopt;
    }
    return path;
}

void EntryFiles::take_line(std::string_view line) {
    const auto named = named_file(line);
    if (!named) {
        return;
    }
    const auto path = in_folder(named->path);
    if (!path) {
        return;
    }
    _final = *path;
    if (named->fresh_download) {
        // A file that existed before and was not freshly downloaded enters neither list, so
        // remove_partials() leaves it alone.
        _fetched.push_back(*path);
    } else if (!is_there(*path)) {
        _made.push_back(*path);
    }
}

void EntryFiles::remove_intermediates() const noexcept {
    for (const auto& path : _fetched) {
        // When fetched streams were merged into another file, _final names that file and the
        // streams go; a single download is itself _final and stays.
        if (path != _final) {
            remove_quietly(path);
        }
    }
}

void EntryFiles::remove_partials() const noexcept {
    for (const auto* paths : {&_fetched, &_made}) {
        for (const auto& path : *paths) {
            remove_quietly(path);
            remove_pieces(path);
        }
    }
}

}  // namespace tarvelo::core
