#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvelo::core {

// The files one entry's yt-dlp says it works on, in the folder it runs in, so that what
// it leaves behind can be cleared. Fed every line of its output on the run's worker.
class EntryFiles {
  public:
    // `folder` is absolute: the child's working folder.
    explicit EntryFiles(const std::filesystem::path& folder)
        : _folder((folder / "x").lexically_normal().parent_path()) {}

    // One stripped line of yt-dlp's output.
    void take_line(std::string_view line);

    // The last file yt-dlp named: the entry's result once it has succeeded.
    const std::optional<std::filesystem::path>& final_file() const noexcept { return _final; }

    // After a success: removes the files this run fetched that are not its result (the
    // source of an extracted audio track, which yt-dlp is told to keep).
    void remove_intermediates() const noexcept;

    // After a failure or a stop: removes what this run was writing, its unfinished
    // pieces (".part", fragments, ".ytdl", the ".temp." files of ffmpeg) included. Files
    // that were there before the run are never touched.
    void remove_partials() const noexcept;

  private:
    // The named file in the folder, or nullopt for a name that points elsewhere.
    std::optional<std::filesystem::path> in_folder(const std::filesystem::path& named) const;

    std::filesystem::path _folder;
    std::vector<std::filesystem::path> _fetched;  // "[download] Destination:"
    std::vector<std::filesystem::path> _made;     // other names that did not exist yet
    std::optional<std::filesystem::path> _final;
};

}  // namespace tarvelo::core
