#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gui/frame/job_reporter.h"
#include "gui/frame/screen_host.h"
#include "gui/recorder/recorder_devices.h"
#include "gui/recorder/recorder_state.h"
#include "gui/recorder/recording.h"

namespace tarvelo::gui {

// The preview box of the screen recorder and the webcam screen.
inline constexpr int PREVIEW_WIDTH = 400;
inline constexpr int PREVIEW_HEIGHT = 225;

// How long the program's exit waits for a stopped recording to finish its file.
inline constexpr std::chrono::milliseconds EXIT_STOP_LIMIT{15'000};

// The entry a read-only combo box shows, by position; -1 when it shows none. Choices
// are told apart by position, never by their (translated) text.
int selected_index(tk::Interp& interp, const std::string& combo);
// Gives a read-only combo box `values` and shows the first, or nothing when there is none.
void fill_combo(tk::Interp& interp, const std::string& combo,
                const std::vector<std::string>& values);

// What the recorder screens share: their control rows and the looks of their buttons,
// the clock, the run of one recording from start to its reported end, the recent list,
// the options card, the folder row and the preview box. Each recorder screen owns one,
// for its own RecorderState. Tk thread only.
//
// The control buttons are labels acting on a left-button press and never disabled:
// the routine a press calls decides what the press does, and the looks follow the
// recording's real state.
class RecorderKit {
  public:
    struct Actions {
        std::function<void()> on_toggle;
        std::function<void()> on_pause;
        std::function<void()> on_stop;
    };

    RecorderKit(ScreenHost& host, RecorderDevices& devices, RecordingFactory recordings);
    ~RecorderKit();
    RecorderKit(const RecorderKit&) = delete;
    RecorderKit& operator=(const RecorderKit&) = delete;

    // The control area: the classic card with the red two-line REC button (audio), or
    // the big green block (screen, webcam, `rec.green`). Fills the six control keys.
    void _build_rec_button_row(RecorderState& rec, const std::string& parent, Actions actions);
    void _build_green_rec_button_row(RecorderState& rec, const std::string& parent,
                                     Actions actions);

    void _set_rec_btn_idle(const RecorderState& rec);
    void _set_rec_btn_recording(const RecorderState& rec);
    void _set_rec_btn_paused(const RecorderState& rec);
    // The clock: the whole seconds of `elapsed`, "--:--" below one.
    void _update_rec_timer(const RecorderState& rec, double elapsed);
    void set_info(const RecorderState& rec, const std::string& text, std::string_view color);

    // One recording's run. start_recording makes the recording of `cmd`, whose reports
    // come back to the Tk thread (ticks to the clock, then the done or error handler),
    // starts it and shows the recording look.
    void start_recording(RecorderState& rec, std::vector<std::string> cmd,
                         std::filesystem::path output);
    // Record button: stops a held recording, else runs `start`.
    void toggle(RecorderState& rec, const std::function<void()>& start);
    // Stop button: asks the recording to finish its file and shows the idle look at
    // once; the recording stays held until its end is reported.
    void stop_recording(RecorderState& rec);
    // Pause button: pauses or resumes, by the recording's own state.
    void pause_recording(RecorderState& rec);
    // For the program's exit: stops the recording and waits for its file.
    void stop_for_exit(RecorderState& rec);
    // A start that could not make its file or find its program.
    void start_failed(const std::string& message);

    void _on_recording_done(RecorderState& rec, const std::filesystem::path& path);
    void _on_recording_error(RecorderState& rec, const std::string& msg);

    // "Grabaciones recientes" with its "Open folder" button over a scrolled list of the
    // section's recordings; a double click opens one.
    void _build_recent_list(RecorderState& rec, const std::string& parent,
                            const std::string& prefix);
    void _refresh_recordings_list(RecentList& list);
    void _open_selected_recording(const RecentList& list);
    void _open_recordings_folder();

    // The bordered options card; with a refresh button and the log link when
    // `with_refresh`. Returns the frame for the options and the button (empty: none).
    std::pair<std::string, std::string> _build_options_card(const std::string& parent,
                                                            bool with_refresh);
    // The flat "Refresh devices" button and the "View diagnostic log" link, packed at
    // the right of `row` on a surface of `bg`; returns the button.
    std::string _build_device_buttons(const std::string& row, std::string_view bg);
    // One of the screens' small flat text buttons in the accent colour: `content` holds
    // its text (and image) options; `action` runs on a click.
    struct FlatButtonSize {
        int font_size;
        int padx;
        int pady;
    };
    void _build_flat_button(const std::string& path, std::vector<tk::Word> content,
                            FlatButtonSize size, std::function<void()> action);
    // The look of a refresh button while a scan runs, and after.
    void _set_refresh_look(const std::string& button, bool scanning);

    // The recordings folder with its "Change" button; returns the path label.
    std::string _build_output_folder_row(const std::string& parent);
    void _change_recordings_folder(const std::string& path_label);
    void _show_path_end_when_cut(const std::string& path_label);

    // The frame of a section with a preview (screen, webcam), unpacked: a header of the
    // icon and title with the device buttons at the right, then the preview box at the
    // left of a column for the section's choices.
    struct PreviewSection {
        std::string frame;
        std::string inner;  // for what goes below the body
        std::string preview_label;
        std::string left;   // the preview's column, for the controls under it
        std::string right;  // the column
        std::string refresh_btn;
    };
    PreviewSection _build_preview_section(const std::string& frame, std::string_view icon,
                                          std::string_view title_key,
                                          const std::string& preview_text = {});

    // A dark box of PREVIEW_WIDTH x PREVIEW_HEIGHT whatever it shows; returns its label.
    std::string _build_preview_box(const std::string& parent, const std::string& initial_text = {});

  private:
    void hand_cursor_press(const std::string& button, std::function<void()> action);
    RecordingCallbacks callbacks_for(RecorderState& rec);
    // The idle state after a recording's end: no task, idle look, clock and hint reset.
    void back_to_idle(RecorderState& rec);

    ScreenHost& _host;
    tk::Interp& _interp;
    RecorderDevices& _devices;
    RecordingFactory _recordings;
    std::vector<PhotoPtr> _icons;  // shown by the widgets made here
    LifetimeToken _alive;          // reports of recordings check it
};

}  // namespace tarvelo::gui
