#pragma once

#include <string>

#include "tk/dialogs.h"
#include "tk/interp.h"

namespace tarvelo::tk {

// The dialogs of Tk itself: tk_messageBox, tk_chooseDirectory, tk_getOpenFile and
// tk_getSaveFile, each run as a word list so titles, messages and paths stay text.
class TkDialogs : public Dialogs {
  public:
    // `parent` is the window the dialogs sit over; empty leaves Tk's default (".").
    explicit TkDialogs(Interp& interp, std::string parent = {})
        : _interp(interp), _parent(std::move(parent)) {}

    void show_error(std::string_view title, std::string_view message) override;
    void show_info(std::string_view title, std::string_view message) override;
    void show_warning(std::string_view title, std::string_view message) override;
    bool ask_yes_no(std::string_view title, std::string_view message) override;
    std::optional<std::string> choose_directory(std::string_view title,
                                                std::string_view initial_dir) override;
    std::optional<std::string> open_file(const FileRequest& request) override;
    std::optional<std::string> save_file(const FileRequest& request) override;

  private:
    std::string message_box(std::string_view icon, std::string_view type, std::string_view title,
                            std::string_view message);
    std::optional<std::string> file_dialog(std::string_view command, const FileRequest& request);

    Interp& _interp;
    std::string _parent;
};

}  // namespace tarvelo::tk
