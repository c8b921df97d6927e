#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/frame/screen_host.h"
#include "gui/kit/widget_kit.h"
#include "tk/var.h"

// The pieces the sub-tools share: the frame arrangement (an outer frame in the card's
// white, unpacked, holding an inner column padded 20 px left and right and 15 px above
// and below), captions, combo columns, the output-folder block, the running bar and
// the failure line. Tk thread only.
namespace tarvelo::gui {

struct SubToolFrame {
    std::string frame;  // the outer frame, for the section to pack
    std::string inner;  // the column the widgets go into
};

SubToolFrame make_sub_tool_frame(ScreenHost& host, const std::string& parent,
                                 const std::string& name);

// The sub-tool's title: 14 pt bold, 10 px above the next row.
std::string make_sub_tool_title(ScreenHost& host, const std::string& inner,
                                const std::string& text);

// A plain one-line entry at `path` bound to `var`, in the sub-tools' look (white, a solid
// 1 px border and the border colour as its ring); `options` add to it or override it.
void make_sub_tool_entry(ScreenHost& host, const std::string& path, const tk::Var& var,
                         std::initializer_list<tk::Word> options);

// A field caption: the text and ":", 9 pt, muted, packed anchored west.
std::string make_caption(ScreenHost& host, const std::string& parent, const std::string& text,
                         bool bold);

// A frame packed on the left of `parent` holding a caption over a read-only rounded
// combo of `values` on `var` (10 pt, radius 9). Returns the combo's field.
std::shared_ptr<RoundedField> make_combo_column(ScreenHost& host, const std::string& parent,
                                                const std::string& caption, bool bold_caption,
                                                const std::vector<std::string>& values,
                                                const tk::Var& var, int padx_after,
                                                const std::vector<std::string>& size_values = {});

// A read-only Tk entry on `var` (unpacked), framed by a 1 px border line.
void make_readonly_entry(ScreenHost& host, const std::string& path, const tk::Var& var,
                         int font_size, std::string_view fg);

// The output-folder block: caption, then a read-only entry on `folder` and a flat
// browse button that runs `browse`. Packed to fill the width, `pady_after` below it.
void make_folder_block(ScreenHost& host, const std::string& parent, const std::string& caption,
                       const tk::Var& folder, std::function<void()> browse, int pady_after);

// The indeterminate bar of a running job (200 px), made unpacked; shown under the
// column's last row and moving every 15 ms, then stopped and hidden.
std::string make_running_bar(ScreenHost& host, const std::string& parent);
void show_running_bar(ScreenHost& host, const std::string& bar);
void hide_running_bar(ScreenHost& host, const std::string& bar);

// `prefix`, ": " and the first 80 characters of `message` (bad UTF-8 shown as U+FFFD).
std::string failure_line(const std::string& prefix, const std::string& message);

// Shows a file just written selected in the file manager; a failure is only logged.
void reveal_written_file(const std::filesystem::path& path);

// The `_make_btn` state of a kit button: "normal" or "disabled".
void set_button_state(ScreenHost& host, const RoundButton& button, const char* state);

}  // namespace tarvelo::gui
