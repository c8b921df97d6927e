#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/frame/screen.h"

// The window's sections, in the order the sidebar lists them and the window builds
// them. Adding a screen: one class implementing Screen, and one row in
// default_sections() (gui/frame/app_sections.cpp) whose factory makes it.
namespace tarvelo::gui {

class TarveloApp;

struct SectionEntry {
    std::string key;       // "downloader": the section's name in switching and settings
    std::string icon;      // the sidebar icon's name in assets/icons
    std::string text_key;  // the sidebar label's text key
    // Makes the screen; called once, while the window is being built, before build().
    std::function<std::unique_ptr<Screen>(TarveloApp& app)> factory;
};

std::vector<SectionEntry> default_sections();

}  // namespace tarvelo::gui
