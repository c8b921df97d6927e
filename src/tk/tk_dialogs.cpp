/*
 * Builds each dialog as a list of words, runs it through _interp.call() and turns the text that
 * comes back into the result. message_box() serves the three notices and the question,
 * file_dialog() the two file choosers. Results of the choosers pass through chosen(), which
 * separates a path from a cancel.
 */
#include "tk/tk_dialogs.h"

#include <vector>

namespace tarvelo::tk {
namespace {

// Drops the option together with its value, so that Tk's default applies. This matters for
// -parent, where Tk would reject an empty text as a bad window path.
void add_option(std::vector<Word>& words, const char* option, std::string_view value) {
    if (!value.empty()) {
        words.emplace_back(option);
        words.emplace_back(value);
    }
}

std::optional<std::string> chosen(std::string answer) {
    // The choosers answer an empty text when the user cancels.
    if (answer.empty()) {
        return std::nullopt;
    }
    return answer;
}

}  // namespace

void TkDialogs::show_error(std::string_view title, std::string_view message) {
    message_box("error", "ok", title, message);
}

void TkDialogs::show_info(std::string_view title, std::string_view message) {
    message_box("info", "ok", title, message);
}

void TkDialogs::show_warning(std::string_view title, std::string_view message) {
    message_box("warning", "ok", title, message);
}

bool TkDialogs::ask_yes_no(std::string_view title, std::string_view message) {
    // Tk returns the button's symbolic name, not its label, so the comparison holds whatever
    // language the buttons are shown in.
    return message_box("question", "yesno", title, message) == "yes";
}

std::optional<std::string> TkDialogs::choose_directory(std::string_view title,
                                                       std::string_view initial_dir) {
    std::vector<Word> words{"tk_chooseDirectory"};
    add_option(words, "-parent", _parent);
    add_option(words, "-title", title);
    add_option(words, "-initialdir", initial_dir);
    return chosen(_interp.call(words));
}

std::optional<std::string> TkDialogs::open_file(const FileRequest& request) {
    return file_dialog("tk_getOpenFile", request);
}

std::optional<std::string> TkDialogs::save_file(const FileRequest& request) {
    return file_dialog("tk_getSaveFile", request);
}

std::string TkDialogs::message_box(std::string_view icon, std::string_view type,
                                   std::string_view title, std::string_view message) {
    // The message is passed even when it is empty, unlike the parent and the title.
    std::vector<Word> words{"tk_messageBox", "-icon", icon, "-type", type, "-message", message};
    add_option(words, "-parent", _parent);
    add_option(words, "-title", title);
    return _interp.call(words);
}

std::optional<std::string> TkDialogs::file_dialog(std::string_view command,
                                                  const FileRequest& request) {
    std::vector<Word> words{command};
    add_option(words, "-parent", _parent);
    add_option(words, "-title", request.title);
    add_option(words, "-initialdir", request.initial_dir);
    add_option(words, "-initialfile", request.initial_file);
    add_option(words, "-defaultextension", request.default_extension);
    if (!request.filetypes.empty()) {
        std::vector<Word> types;
        for (const FileType& type : request.filetypes) {
            // Tk wants a list of types, each a list of label and patterns. The inner Word keeps
            // the patterns together as one element: the label Images with .png and .gif becomes
            // {Images {.png .gif}}.
            types.push_back(Word{type.label, Word(type.patterns)});
        }
        words.emplace_back("-filetypes");
        words.emplace_back(types);
    }
    return chosen(_interp.call(words));
}

}  // namespace tarvelo::tk
