#pragma once

#include <filesystem>
#include <string>

namespace tarvelo::platform {

// The user's home folder: $HOME, else the password database.
std::filesystem::path home_dir();

// Where per-user application data lives: $XDG_DATA_HOME when it is an absolute
// path, else ~/.local/share.
std::filesystem::path user_data_dir();

// The user's download folder as the XDG user-dirs file names it, else ~/Downloads.
std::filesystem::path user_download_dir();

// The running executable, and the folder holding it.
std::filesystem::path executable_path();
std::filesystem::path executable_dir();

// Creates the folder and its parents; an existing folder is fine. Throws
// std::filesystem::filesystem_error when it cannot be made (or a file is in the way).
void make_dirs(const std::filesystem::path& dir);

// A new private folder (mode 0700) made with mkdtemp under $TMPDIR or /tmp, named
// PREFIX-XXXXXX; nobody else can have made or entered it. Throws
// std::filesystem::filesystem_error when it cannot be made.
std::filesystem::path make_private_temp_dir(const std::string& prefix);

// A make_private_temp_dir() folder removed with everything in it when the object goes.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "tarvelo");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return _path; }

  private:
    std::filesystem::path _path;
};

}  // namespace tarvelo::platform
