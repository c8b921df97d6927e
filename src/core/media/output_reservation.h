#pragma once

#include <filesystem>
#include <functional>
#include <string>

// Where a media tool's run writes its file, claimed before the run starts.
namespace tarvelo::core::media {

// A run's output file. Its name is taken by creating the file empty and exclusively, so
// no existing file is ever overwritten and no two runs get one name; the tool writes a
// hidden temporary file beside it, which commit() renames over the reservation. Until
// then, and after any failure, discard() (and the destructor) removes both: a failed or
// cancelled run leaves nothing behind. Owned by one thread at a time.
class ReservedOutput {
  public:
    // `name_for(0)`, `name_for(1)`, ... are the names to try in order; the first free one
    // in `folder` is taken (a folder or a link of that name counts as taken). Throws
    // std::runtime_error with a sentence for the user when the folder cannot take a file.
    static ReservedOutput reserve(const std::filesystem::path& folder,
                                  const std::function<std::string(int n)>& name_for);

    ReservedOutput(ReservedOutput&& other) noexcept;
    ReservedOutput& operator=(ReservedOutput&& other) noexcept;
    ReservedOutput(const ReservedOutput&) = delete;
    ReservedOutput& operator=(const ReservedOutput&) = delete;
    ~ReservedOutput();

    // The file the user gets.
    const std::filesystem::path& path() const noexcept { return _path; }
    // The file the tool writes: hidden, beside path(), with the same extension (ffmpeg
    // picks the container by it).
    const std::filesystem::path& temporary() const noexcept { return _temporary; }

    // Puts the tool's file in place of the reservation. Throws std::runtime_error when
    // the tool left no file or an empty one, or the rename fails; discard() then still
    // cleans up.
    void commit();
    // Removes the temporary file and the reservation, unless committed. Never throws.
    void discard() noexcept;

  private:
    ReservedOutput(std::filesystem::path path, std::filesystem::path temporary)
        : _path(std::move(path)), _temporary(std::move(temporary)) {}

    std::filesystem::path _path;
    std::filesystem::path _temporary;
    bool _settled = false;  // committed or discarded: nothing left to clean up
};

}  // namespace tarvelo::core::media
