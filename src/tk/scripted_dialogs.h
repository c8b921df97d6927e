#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tk/dialogs.h"

namespace tarvelo::tk {

enum class DialogKind { error, info, warning, yes_no, directory, open_file, save_file };

// What the program asked of a ScriptedDialogs, texts as given.
struct DialogCall {
    DialogKind kind;
    std::string title{};
    std::string message{};      // message boxes
    std::string initial_dir{};  // choosers
    std::string initial_file{};
    std::vector<FileType> filetypes{};
};

// Dialogs for tests: message boxes are only recorded; questions and choosers take the
// prepared answers in order. A question with no prepared answer of its kind is reported to
// `on_unexpected` (by default: printed, then abort) and answered "no" or "cancelled".
class ScriptedDialogs : public Dialogs {
  public:
    using Unexpected = std::function<void(const std::string& description)>;

    explicit ScriptedDialogs(Unexpected on_unexpected = {});

    void answer_yes_no(bool yes);
    void answer_directory(std::optional<std::string> path);
    void answer_open_file(std::optional<std::string> path);
    void answer_save_file(std::optional<std::string> path);

    const std::vector<DialogCall>& calls() const noexcept { return _calls; }
    // Prepared answers no dialog has taken yet.
    std::size_t unanswered() const noexcept { return _answers.size(); }

    void show_error(std::string_view title, std::string_view message) override;
    void show_info(std::string_view title, std::string_view message) override;
    void show_warning(std::string_view title, std::string_view message) override;
    bool ask_yes_no(std::string_view title, std::string_view message) override;
    std::optional<std::string> choose_directory(std::string_view title,
                                                std::string_view initial_dir) override;
    std::optional<std::string> open_file(const FileRequest& request) override;
    std::optional<std::string> save_file(const FileRequest& request) override;

  private:
    struct Answer {
        DialogKind kind;
        bool yes = false;
        std::optional<std::string> path{};
    };

    std::optional<Answer> take(const DialogCall& call);
    std::optional<std::string> file(DialogKind kind, const FileRequest& request);

    Unexpected _on_unexpected;
    std::deque<Answer> _answers;
    std::vector<DialogCall> _calls;
};

}  // namespace tarvelo::tk
