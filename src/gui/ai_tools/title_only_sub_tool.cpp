/*
 * Builds a placeholder screen, a frame with a title looked up by key, and keeps the frame's path
 * so the destructor can remove it.
 */
#include "gui/ai_tools/title_only_sub_tool.h"

#include "gui/ai_tools/sub_tool_layout.h"

namespace tarvelo::gui {

TitleOnlySubTool::~TitleOnlySubTool() {
    tk::destroy_if_exists(_host.interp, _frame);
}

std::string TitleOnlySubTool::build(const std::string& parent) {
    const SubToolFrame layout = make_sub_tool_frame(_host, parent, _key);
    _frame = layout.frame;
    make_sub_tool_title(_host, layout.inner, _host.t(_title_key));
    return _frame;
}

}  // namespace tarvelo::gui
