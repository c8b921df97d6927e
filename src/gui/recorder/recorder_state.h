#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/recorder/recording.h"

namespace tarvelo::gui {

// A recent-recordings list: its listbox, the file-name prefix of its section, and the
// paths its rows show (row i shows files[i]; empty while the hint rows show).
struct RecentList {
    std::string listbox;
    std::string prefix;  // "screen_", "audio_", "webcam_"
    std::vector<std::filesystem::path> files;
};

// The controls and the running recording of one recorder screen (screen, audio,
// webcam), filled by its builder. Tk thread only.
struct RecorderState {
    // The recording, from its start until its done or error report has been handled,
    // also while a stopped one is still finishing; null while the section is idle.
    std::shared_ptr<Recording> task;
    // Tells the reports of one recording from those of the one before.
    std::uint64_t job = 0;
    // Stop was asked for; asked again at each tick, since a capture that has not
    // started yet cannot take it.
    bool stop_requested = false;

    // The big green control block (screen, webcam) instead of the classic card (audio).
    bool green = false;
    std::string rec_btn;
    std::string timer_label;
    std::string info_label;
    std::string pause_btn;
    std::string stop_btn;
    std::string ctrl_row;
    std::string refresh_btn;          // empty: the section has none
    std::string output_folder_label;  // screen and webcam only
    RecentList recent;
    // Runs when a recording's end has been handled, done or failed (the webcam brings
    // its preview back).
    std::function<void()> after_recording;
};

}  // namespace tarvelo::gui
