#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace tarvelo::platform {

// Receives the sentence that says why an opener failed. Runs on a worker thread.
using OpenFailure = std::function<void(const std::string& message)>;

// The path to open does not exist, or no program to open it with is installed.
class OpenError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Opens a file in the program the desktop associates with it, or a folder in the file
// manager: `xdg-open PATH`, else `gio open PATH`, the path made absolute and handed over as
// one argument. Returns at once; the opener runs detached in a session of its own (it and
// what it starts outlive us) and a worker thread reaps it. Throws OpenError when the path
// does not exist or neither opener is installed. A failure the opener reports later (no
// program for this type of file) goes to `on_failure`, or to stderr when none is given.
void open_path(const std::filesystem::path& path, OpenFailure on_failure = {});

// Shows the file or folder selected in the file manager (FileManager1.ShowItems over the
// session D-Bus); when no file manager answers, opens the folder that holds it with
// open_path. Returns at once and throws as open_path does.
void reveal_in_file_manager(const std::filesystem::path& path, OpenFailure on_failure = {});

}  // namespace tarvelo::platform
