#pragma once

#include <optional>
#include <string>

// One section of the window.
//
// Contract (Tk thread only):
// - build(parent) makes the section's frame inside `parent`, unpacked, and returns its
//   path; the window packs it when the section is first shown. Called once.
// - shown() runs right after the section has been packed and is the current one;
//   hidden() right after another section took its place (for every built section, so
//   a screen can stop what only runs while visible).
// - busy() answers the close question: nullopt when nothing runs, else a few words
//   saying what does ("2 downloads"), for the log. stop() ends that work at exit:
//   downloads cancelled, recordings stopped with their files finished. It returns at
//   once; workers finish on their own.
// - A screen is owned by the window and destroyed before the widget kit and the host
//   it uses. Its destructor must not call back into the window.
namespace tarvelo::gui {

class Screen {
  public:
    Screen() = default;
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    virtual ~Screen() = default;

    virtual std::string build(const std::string& parent) = 0;
    virtual void shown() {}
    virtual void hidden() {}
    virtual std::optional<std::string> busy() const { return std::nullopt; }
    virtual void stop() {}
};

}  // namespace tarvelo::gui
