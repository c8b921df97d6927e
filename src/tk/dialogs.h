#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::tk {

// One line of a file dialog's type menu: {"Video", {"*.mp4", "*.mkv"}}.
struct FileType {
    std::string label;
    std::vector<std::string> patterns;
    bool operator==(const FileType&) const = default;
};

// What a file dialog starts with. Empty fields are left to the dialog's defaults.
struct FileRequest {
    std::string title{};
    std::string initial_dir{};
    std::string initial_file{};
    std::string default_extension{};  // added to a typed name without one, e.g. ".mp4"
    std::vector<FileType> filetypes{};
};

// Modal message boxes and choosers. The program talks to this interface only, so tests
// answer it without a nested event loop. Tk thread only. An empty title leaves the
// dialog's own.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    virtual void show_error(std::string_view title, std::string_view message) = 0;
    virtual void show_info(std::string_view title, std::string_view message) = 0;
    virtual void show_warning(std::string_view title, std::string_view message) = 0;
    virtual bool ask_yes_no(std::string_view title, std::string_view message) = 0;

    // Nothing when the user cancels.
    virtual std::optional<std::string> choose_directory(std::string_view title,
                                                        std::string_view initial_dir) = 0;
    virtual std::optional<std::string> open_file(const FileRequest& request) = 0;
    virtual std::optional<std::string> save_file(const FileRequest& request) = 0;
};

}  // namespace tarvelo::tk
