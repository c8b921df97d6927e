/*
 * Creates the app's screens from a registry and builds their widgets on demand. default_sections
 * supplies the entries, each with a key, an icon name, a text key and a factory; _build_sections
 * runs the factories in that order and fills _screens and sections side by side. _built_section
 * later uses the shared index to build a frame on its first showing, with an empty path in
 * sections meaning not built yet.
 */
#include <algorithm>

#include "gui/ai_tools/ai_tools_screen.h"
#include "gui/converter/converter_screen.h"
#include "gui/frame/app.h"
#include "gui/gif/gif_screen.h"
#include "gui/playlist/playlist_screen.h"
#include "gui/recorder/audio_capture.h"
#include "gui/recorder/screen_recorder.h"
#include "gui/webcam/webcam_screen.h"

namespace tarvelo::gui {

void TarveloApp::_build_sections() {
    // Every screen is made now, so the others can reach it; its widgets are built when
    // it is first shown (the first one at once), which keeps the window's start quick.
    for (const SectionEntry& entry : _registry) {
        // Both lists grow by one in each round, so index i means the same section in _registry,
        // _screens and sections. Skipping or reordering an entry in just one of them would show
        // one screen under another's name.
        _screens.push_back(entry.factory(*this));
        sections.emplace_back(entry.key, "");
    }
    // These lookups have to follow the loop, since the screens they search for exist only after
    // the factories have run.
    downloader = find_screen<DownloaderScreen>("downloader");
    library = find_screen<LibraryScreen>("library");
}

std::string TarveloApp::_built_section(std::size_t index) {
    // A reference, not a copy: the path assigned below is stored in sections, and that is what
    // keeps a second call from building the widgets again.
    std::string& frame = sections[index].second;
    if (frame.empty()) {
        frame = _screens[index]->build(content_area);
    }
    return frame;
}

// Does nothing until the playlist section has been built, as before its first showing there is no
// canvas to redraw.
void TarveloApp::_refresh_playlist_canvas() {
    const auto built = std::ranges::find_if(
        sections, [](const auto& section) { return section.first == "playlist"; });
    if (built == sections.end() || built->second.empty()) {
        return;
    }
    if (auto* playlist = find_screen<PlaylistScreen>("playlist")) {
        playlist->_refresh_playlist_canvas();
    }
}

// The order here is the order of the sidebar rows, and the first entry is the section shown at
// start. The keys are also used for lookups and by the menu, so renaming one means changing those
// places too.
std::vector<SectionEntry> default_sections() {
    return {
        {"downloader", "download", "nav_downloader",
         [](TarveloApp& app) -> std::unique_ptr<Screen> {
             // The downloader and the library are both given app.history, so they work with the
             // same record.
             auto screen = std::make_unique<DownloaderScreen>(app.host(), app.history);
             // Without the option, build_banner stays unset on the screen.
             if (app.options().show_promo_banner) {
                 screen->build_banner = [&app](const std::string& frame) {
                     app._build_banner_slider(frame);
                 };
             }
             // Hands over the index of the slide last shown, so coming back to this section
             // resumes there; without a slider the index is 0.
             screen->on_shown = [&app] {
                 app._show_banner_slide(app.banner_slider ? app.banner_slider->index : 0, true);
             };
             // Leaving the section stops the timer, so slides do not advance out of sight.
             screen->on_hidden = [&app] { app._stop_banner_timer(); };
             return screen;
         }},
        {"screen", "monitor", "nav_screen_recorder",
         [](TarveloApp& app) -> std::unique_ptr<Screen> {
             // The screen, audio and webcam screens all receive the app's one recorder_devices
             // object.
             return std::make_unique<ScreenRecorderScreen>(app.host(), app.recorder_devices);
         }},
        {"audio", "mic", "nav_audio_capture",
         [](TarveloApp& app) -> std::unique_ptr<Screen> {
             return std::make_unique<AudioCaptureScreen>(app.host(), app.recorder_devices);
         }},
        {"webcam", "camera", "nav_webcam_capture",
         [](TarveloApp& app) -> std::unique_ptr<Screen> {
             return std::make_unique<WebcamScreen>(app.host(), app.recorder_devices);
         }},
        {"converter", "converter", "nav_converter",
         [](TarveloApp& app) -> std::unique_ptr<Screen> {
             return std::make_unique<ConverterScreen>(app.host());
         }},
        {"gif", "gif", "nav_gif_creator",
         [](TarveloApp& app) -> std::unique_ptr<Screen> {
             return std::make_unique<GifScreen>(app.host());
         }},
        {"playlist", "playlist", "nav_playlist",
         [](TarveloApp& app) -> std::unique_ptr<Screen> {
             return std::make_unique<PlaylistScreen>(app.host());
         }},
        {"library", "library", "nav_library",
         [](TarveloApp& app) -> std::unique_ptr<Screen> {
             return std::make_unique<LibraryScreen>(app.host(), app.history, app.thumbnails());
         }},
        {"aitools", "aitools", "nav_aitools",
         [](TarveloApp& app) -> std::unique_ptr<Screen> {
             return std::make_unique<AiToolsScreen>(app.host(), AiServices{}, ai_sub_tools(app));
         }},
    };
}

}  // namespace tarvelo::gui
