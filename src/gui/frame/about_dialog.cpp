/*
 * Opens a small About window over the main one and fills it from a table of text lines, packed
 * from top to bottom in table order.
 */
#include "core/constants.h"
#include "gui/frame/app.h"
#include "gui/kit/colors.h"

namespace tarvelo::gui {

// Returns the path of the new window. Each call takes a fresh unique name, so a second dialog does
// not collide with one still open.
std::string TarveloApp::_show_about() {
    const std::string win = _interp.unique_name(".about");
    _interp.call({"toplevel", win});
    _interp.call({"wm", "title", win, t("about")});
    _interp.call({"wm", "geometry", win, "400x280"});
    _interp.call({win, "configure", "-bg", COLORS.bg});
    _interp.call({"wm", "transient", win, root});

    struct Line {
        // Becomes the last part of the label's path, so it must differ between lines.
        const char* name;
        std::string text;
        tk::Word font;
        std::string_view color;
        tk::Word pady;
    };
    // A pair in the last column pads above and below separately: the name gets 25 above and 5
    // below.
    const Line lines[] = {
        {"name", app_name, _font(20, {"bold"}), COLORS.text, tk::Word{25, 5}},
        {"version", t("version") + " " + std::string(core::APP_VERSION), _font(11),
         COLORS.text_secondary, 0},
        {"sites", "YouTube | TikTok | Instagram | Twitter/X", _font(10), COLORS.accent, 10},
        {"credit", "Powered by yt-dlp & ffmpeg", _font(9), COLORS.text_muted, 0},
    };
    for (const Line& line : lines) {
        const std::string label = win + "." + line.name;
        _interp.call({"label", label, "-text", line.text, "-font", line.font, "-bg", COLORS.bg,
                      "-fg", line.color});
        _interp.call({"pack", label, "-pady", line.pady});
    }
    return win;
}

}  // namespace tarvelo::gui
