#pragma once

#include <string>

#include "gui/frame/screen_host.h"

// The frame arrangement every sub-tool shares: an outer frame in the card's white,
// unpacked, holding an inner column padded 20 px left and right and 15 px above and
// below, which the sub-tool fills from the top.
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

}  // namespace tarvelo::gui
