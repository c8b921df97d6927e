#pragma once

#include <filesystem>
#include <string_view>

namespace tarvelo::support {

// A file we write ourselves, created new (or emptied). Failures throw
// std::runtime_error naming the file; close() is checked, for that is where some file
// systems report a failed write. The destructor closes without a check.
class OutputFile {
  public:
    enum class Mode { replace, create_new };

    OutputFile(std::filesystem::path path, Mode mode);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    void write_all(std::string_view bytes);
    void close();

  private:
    std::filesystem::path _path;
    int _fd;
};

}  // namespace tarvelo::support
