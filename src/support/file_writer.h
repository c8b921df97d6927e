#pragma once

#include <filesystem>
#include <string_view>

namespace tarvelo::support {

// A file we create ourselves and write whole. It never follows a symbolic link in the
// last part of its path, and it gets exactly `mode`, whatever the umask. Failures throw
// std::runtime_error naming the file; close() is checked, for that is where some file
// systems report a failed write. The destructor closes without a check.
class FileWriter {
  public:
    enum class Create {
        // A file already there is emptied and takes the new mode.
        replace,
        // A name already taken (a link included) fails.
        exclusive,
    };

    FileWriter(std::filesystem::path path, unsigned mode, Create create);
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter();

    void write_all(std::string_view bytes);
    void close();

  private:
    std::filesystem::path _path;
    int _fd;
};

// Writes `bytes` as a new file (Create::exclusive) with `mode`, and closes it.
void write_new_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode);

}  // namespace tarvelo::support
