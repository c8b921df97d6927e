#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarvelo::testkit {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Throws when the file cannot be written, so a fixture never silently goes missing.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) {
        throw std::runtime_error("Could not write the test file " + path.string());
    }
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::size_t count_entries(const std::filesystem::path& dir) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++count;
    }
    return count;
}

// Every path under `folder`, read while the program may still be removing some: a walk that
// meets a vanished entry starts again. A missing folder holds nothing.
inline std::vector<std::filesystem::path> paths_under(const std::filesystem::path& folder) {
    for (;;) {
        std::error_code error;
        std::vector<std::filesystem::path> found;
        for (std::filesystem::recursive_directory_iterator walk(folder, error), end;
             !error && walk != end; walk.increment(error)) {
            found.push_back(walk->path());
        }
        if (!error) {
            return found;
        }
        if (error != std::errc::no_such_file_or_directory) {
            throw std::filesystem::filesystem_error("Could not list the test folder", folder,
                                                    error);
        }
        if (!std::filesystem::exists(folder)) {
            return {};
        }
    }
}

// The copies of `file` the program kept aside ("<file>.bad-<time>..."), oldest name first.
inline std::vector<std::filesystem::path> aside_copies(const std::filesystem::path& file) {
    std::vector<std::filesystem::path> found;
    const std::string prefix = file.filename().string() + ".bad-";
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with(prefix)) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The pieces of `text` that end in `separator`; an unfinished last piece is left out.
inline std::vector<std::string> split_ended(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    for (auto end = text.find(separator); end != std::string_view::npos;
         end = text.find(separator)) {
        pieces.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return pieces;
}

}  // namespace tarvelo::testkit
