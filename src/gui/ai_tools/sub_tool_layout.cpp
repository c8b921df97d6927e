#include "gui/ai_tools/sub_tool_layout.h"

#include "gui/kit/colors.h"

namespace tarvelo::gui {

SubToolFrame make_sub_tool_frame(ScreenHost& host, const std::string& parent,
                                 const std::string& name) {
    SubToolFrame layout;
    layout.frame = host.kit.child_path(parent, name);
    host.interp.call({"frame", layout.frame, "-bg", COLORS.bg_card});
    layout.inner = layout.frame + ".inner";
    host.interp.call({"frame", layout.inner, "-bg", COLORS.bg_card});
    host.interp.call(
        {"pack", layout.inner, "-fill", "both", "-expand", 1, "-padx", 20, "-pady", 15});
    return layout;
}

std::string make_sub_tool_title(ScreenHost& host, const std::string& inner,
                                const std::string& text) {
    const std::string title = inner + ".title";
    host.interp.call({"label", title, "-text", text, "-font", host.font(14, {"bold"}), "-bg",
                      COLORS.bg_card, "-fg", COLORS.text});
    host.interp.call({"pack", title, "-anchor", "w", "-pady", tk::Word{0, 10}});
    return title;
}

}  // namespace tarvelo::gui
