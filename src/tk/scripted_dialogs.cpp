/*
 * Stands in for real dialogs by recording each request in _calls and replying from one queue,
 * _answers. The show methods end at the record. ask_yes_no, choose_directory and, through file(),
 * the two file choosers go on to take(), which hands over the front answer if its kind fits. Since
 * one queue serves all kinds, a test has to prepare its answers in the exact order in which the
 * program will ask.
 */
#include "tk/scripted_dialogs.h"

#include <cstdio>
#include <cstdlib>

namespace tarvelo::tk {
namespace {

// Gives take() the words for its report. The switch has no default label, so a compiler that warns
// about unhandled enumerators can point at a newly added kind; the last return covers a value
// outside the enumeration.
const char* kind_name(DialogKind kind) {
    switch (kind) {
        case DialogKind::error:
            return "error box";
        case DialogKind::info:
            return "information box";
        case DialogKind::warning:
            return "warning box";
        case DialogKind::yes_no:
            return "yes/no question";
        case DialogKind::directory:
            return "folder chooser";
        case DialogKind::open_file:
            return "open-file dialog";
        case DialogKind::save_file:
            return "save-file dialog";
    }
    return "dialog";
}

// abort() runs no destructors, so with this handler take() never gets to return its empty answer.
void abort_with(const std::string& description) {
    std::fprintf(stderr, "%s\n", description.c_str());
    std::abort();
}

}  // namespace

// An empty std::function would throw std::bad_function_call when called. Replacing it here lets
// take() call _on_unexpected without a check.
ScriptedDialogs::ScriptedDialogs(Unexpected on_unexpected)
    : _on_unexpected(on_unexpected ? std::move(on_unexpected) : Unexpected(abort_with)) {}

void ScriptedDialogs::answer_yes_no(bool yes) {
    _answers.push_back({.kind = DialogKind::yes_no, .yes = yes});
}

// A nullopt path is a prepared cancel: the chooser then returns nullopt without any report.
void ScriptedDialogs::answer_directory(std::optional<std::string> path) {
    _answers.push_back({.kind = DialogKind::directory, .path = std::move(path)});
}

void ScriptedDialogs::answer_open_file(std::optional<std::string> path) {
    _answers.push_back({.kind = DialogKind::open_file, .path = std::move(path)});
}

void ScriptedDialogs::answer_save_file(std::optional<std::string> path) {
    _answers.push_back({.kind = DialogKind::save_file, .path = std::move(path)});
}

void ScriptedDialogs::show_error(std::string_view title, std::string_view message) {
    _calls.push_back(
        {.kind = DialogKind::error, .title = std::string(title), .message = std::string(message)});
}

void ScriptedDialogs::show_info(std::string_view title, std::string_view message) {
    _calls.push_back(
        {.kind = DialogKind::info, .title = std::string(title), .message = std::string(message)});
}

void ScriptedDialogs::show_warning(std::string_view title, std::string_view message) {
    _calls.push_back({.kind = DialogKind::warning,
                      .title = std::string(title),
                      .message = std::string(message)});
}

bool ScriptedDialogs::ask_yes_no(std::string_view title, std::string_view message) {
    const std::optional<Answer> answer = take(
        {.kind = DialogKind::yes_no, .title = std::string(title), .message = std::string(message)});
    return answer && answer->yes;
}

std::optional<std::string> ScriptedDialogs::choose_directory(std::string_view title,
                                                             std::string_view initial_dir) {
    const std::optional<Answer> answer = take({.kind = DialogKind::directory,
                                               .title = std::string(title),
                                               .initial_dir = std::string(initial_dir)});
    return answer ? answer->path : std::nullopt;
}

std::optional<std::string> ScriptedDialogs::open_file(const FileRequest& request) {
    return file(DialogKind::open_file, request);
}

std::optional<std::string> ScriptedDialogs::save_file(const FileRequest& request) {
    return file(DialogKind::save_file, request);
}

// Both file choosers differ only in the kind they pass, which decides the answer they accept.
std::optional<std::string> ScriptedDialogs::file(DialogKind kind, const FileRequest& request) {
    const std::optional<Answer> answer = take({.kind = kind,
                                               .title = request.title,
                                               .initial_dir = request.initial_dir,
                                               .initial_file = request.initial_file,
                                               .filetypes = request.filetypes});
    return answer ? answer->path : std::nullopt;
}

// On a mismatch the front answer stays queued for a later dialog of its own kind. With a directory
// answer in front, a yes/no question titled Quit with the message Sure? is reported as: Unexpected
// yes/no question "Quit": "Sure?" (next prepared answer: a folder chooser).
std::optional<ScriptedDialogs::Answer> ScriptedDialogs::take(const DialogCall& call) {
    _calls.push_back(call);
    if (_answers.empty() || _answers.front().kind != call.kind) {
        std::string report =
            std::string("Unexpected ") + kind_name(call.kind) + " \"" + call.title + "\"";
        if (!call.message.empty()) {
            report += ": \"" + call.message + "\"";
        }
        report += " (next prepared answer: ";
        report += _answers.empty() ? "none" : std::string("a ") + kind_name(_answers.front().kind);
        _on_unexpected(report + ")");
        return std::nullopt;
    }
    // Moved out first, because pop_front() destroys the element.
    Answer answer = std::move(_answers.front());
    _answers.pop_front();
    return answer;
}

}  // namespace tarvelo::tk
