#include "gui/ai_tools/ai_tools_screen.h"
#include "gui/frame/app.h"
#include "gui/frame/placeholder_screen.h"

namespace tarvelo::gui {

void TarveloApp::_build_sections() {
    for (const SectionEntry& entry : _registry) {
        _screens.push_back(entry.factory(*this));
        sections.emplace_back(entry.key, _screens.back()->build(content_area));
    }
    downloader = find_screen<DownloaderScreen>("downloader");
    library = find_screen<LibraryScreen>("library");
}

std::vector<SectionEntry> default_sections() {
    const auto placeholder = [](const char* key, const char* title_key) {
        return [key, title_key](TarveloApp& app) -> std::unique_ptr<Screen> {
            return std::make_unique<PlaceholderScreen>(app.host(), key, title_key);
        };
    };
    return {
        {"downloader", "download", "nav_downloader",
         [](TarveloApp& app) -> std::unique_ptr<Screen> {
             auto screen = std::make_unique<DownloaderScreen>(app.host(), app.history);
             if (app.options().show_promo_banner) {
                 screen->build_banner = [&app](const std::string& frame) {
                     app._build_banner_slider(frame);
                 };
             }
             screen->on_shown = [&app] {
                 app._show_banner_slide(app.banner_slider ? app.banner_slider->index : 0, true);
             };
             screen->on_hidden = [&app] { app._stop_banner_timer(); };
             return screen;
         }},
        {"screen", "monitor", "nav_screen_recorder", placeholder("screen", "nav_screen_recorder")},
        {"audio", "mic", "nav_audio_capture", placeholder("audio", "nav_audio_capture")},
        {"webcam", "camera", "nav_webcam_capture", placeholder("webcam", "nav_webcam_capture")},
        {"converter", "converter", "nav_converter", placeholder("converter", "nav_converter")},
        {"gif", "gif", "nav_gif_creator", placeholder("gif", "nav_gif_creator")},
        {"playlist", "playlist", "nav_playlist", placeholder("playlist", "nav_playlist")},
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
