/*
 * Builds the main window's sections, each below the given parent, and returns the widget path for
 * the caller to place. The downloader and the library get real screens, owned by the window and
 * sharing one history; the others get a titled placeholder frame.
 */
#include "gui/app.h"
#include "gui/colors.h"

namespace tarvelo::gui {

// A section whose screen is not built yet: its frame with the screen's title.
std::string TarveloApp::_placeholder_section(const std::string& parent, std::string_view key,
                                             std::string_view title_key) {
    // The key becomes a Tk path element: "screen" under ".main" gives ".main.screen". It must
    // therefore be unique among the parent's children and contain no dot.
    const std::string section = parent + "." + std::string(key);
    const std::string frame = section + ".frame";
    _interp.call({"frame", section, "-bg", COLORS.bg});
    _interp.call({"frame", frame, "-bg", COLORS.bg, "-padx", 20, "-pady", 12});
    _interp.call({"pack", frame, "-fill", "both", "-expand", 1});
    _interp.call({"label", frame + ".title", "-text", t(title_key), "-font", _font(16, {"bold"}),
                  "-bg", COLORS.bg, "-fg", COLORS.text, "-anchor", "w"});
    _interp.call({"pack", frame + ".title", "-fill", "x"});
    // The inner frame is packed but the section itself is not, so it stays unseen until placed.
    return section;
}

std::string TarveloApp::_build_downloader_section(const std::string& parent) {
    downloader = std::make_unique<DownloaderScreen>(_host, history);
    if (_options.show_promo_banner) {
        // The hook is set before the build call below, so it is there when the section is built;
        // without the option it stays unset.
        downloader->build_banner = [this](const std::string& frame) {
            _build_banner_slider(frame);
        };
    }
    return downloader->_build_downloader_section(parent);
}

std::string TarveloApp::_build_screen_recorder_section(const std::string& parent) {
    return _placeholder_section(parent, "screen", "nav_screen_recorder");
}

std::string TarveloApp::_build_audio_capture_section(const std::string& parent) {
    return _placeholder_section(parent, "audio", "nav_audio_capture");
}

std::string TarveloApp::_build_webcam_section(const std::string& parent) {
    return _placeholder_section(parent, "webcam", "nav_webcam_capture");
}

std::string TarveloApp::_build_converter_section(const std::string& parent) {
    return _placeholder_section(parent, "converter", "nav_converter");
}

std::string TarveloApp::_build_gif_section(const std::string& parent) {
    return _placeholder_section(parent, "gif", "nav_gif_creator");
}

std::string TarveloApp::_build_playlist_section(const std::string& parent) {
    return _placeholder_section(parent, "playlist", "nav_playlist");
}

std::string TarveloApp::_build_library_section(const std::string& parent) {
    // Assigning a new screen destroys any earlier one.
    library = std::make_unique<LibraryScreen>(_host, history, _thumbnails);
    return library->_build_library_section(parent);
}

std::string TarveloApp::_build_aitools_section(const std::string& parent) {
    return _placeholder_section(parent, "aitools", "nav_aitools");
}

}  // namespace tarvelo::gui
