#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/folders.h"
#include "core/history/history_store.h"
#include "core/recorder/device_scan.h"
#include "core/settings.h"
#include "core/updater/update_info.h"
#include "gui/downloader/downloader.h"
#include "gui/frame/banner.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/maintenance.h"
#include "gui/frame/screen.h"
#include "gui/frame/screen_host.h"
#include "gui/frame/section_registry.h"
#include "gui/frame/thumbnail_cache.h"
#include "gui/frame/wheel_dispatcher.h"
#include "gui/kit/widget_kit.h"
#include "gui/library/library.h"
#include "gui/recorder/recorder_devices.h"
#include "gui/recorder/recorder_state.h"
#include "i18n/languages.h"
#include "i18n/translator.h"
#include "tk/dialogs.h"
#include "tk/interp.h"
#include "tk/var.h"

namespace tarvelo::gui {

// The update check's result, kept for the update banner.
using core::UpdateInfo;

// The download screen builds the promotional slider only when this is on.
inline constexpr bool SHOW_PROMO_BANNER = false;

// When the start-up checks run after the window is built.
struct StartupDelays {
    std::chrono::milliseconds welcome{400};
    std::chrono::milliseconds tools_check{500};
    std::chrono::milliseconds update_check{2500};
};

// What one build of the window may differ in; the program takes the defaults.
struct AppOptions {
    // The folder holding `assets` (logo, window icon, icons, banners).
    std::filesystem::path base_dir = core::get_base_dir();
    bool show_promo_banner = SHOW_PROMO_BANNER;
    std::chrono::milliseconds banner_interval = BANNER_INTERVAL_MS;
    StartupDelays startup_delays{};
    // The sections, in sidebar order; the first is shown at start. Tests register
    // screens of their own here.
    std::vector<SectionEntry> sections = default_sections();
    // Makes the window's tools and update checks; by default they do nothing, and the
    // program's start-up puts in the real ones (AppMaintenance).
    std::function<std::unique_ptr<Maintenance>(TarveloApp& app)> maintenance = [](TarveloApp&) {
        return std::make_unique<Maintenance>();
    };
    // The capture-device scan of the recorder screens, run on a worker.
    RecorderDevices::Scan device_scan = RecorderDevices::system_scan();
};

// The widgets of one sidebar item.
struct SidebarItem {
    std::string key{};
    std::string item{};
    std::string icon_lbl{};
    std::string text_lbl{};
    std::string bar{};
    std::string content{};
    PhotoPtr icon_dark{};  // null when the icon is missing
};

// One entry of the language selector.
struct LangOption {
    std::string code;
    std::string text;  // flag, a space, the language's own name
};

// The main window. It builds itself into the (withdrawn) Tk root and arms its start-up
// timers; the caller shows the root. It lives as long as the root: its close routine ends
// the program by destroying the root, and destroying it first takes its widgets with it.
// Tk thread only.
//
// The screens share the state below; they add their own as they are built.
class TarveloApp {
  public:
    TarveloApp(tk::Interp& interp, core::Settings& settings, tk::Dialogs& dialogs,
               AppOptions options = {});
    virtual ~TarveloApp();
    TarveloApp(const TarveloApp&) = delete;
    TarveloApp& operator=(const TarveloApp&) = delete;

    tk::Interp& interp() const noexcept { return _interp; }
    tk::Dialogs& dialogs() const noexcept { return _dialogs; }
    WidgetKit& kit() noexcept { return _kit; }
    const AppOptions& options() const noexcept { return _options; }
    // What every screen uses of the window.
    ScreenHost& host() noexcept { return _host; }
    ThumbnailCache& thumbnails() noexcept { return _thumbnails; }

    // The screen of section `key` when it is of type S; null otherwise.
    template <typename S>
    S* find_screen(std::string_view key) const {
        for (std::size_t i = 0; i < _registry.size(); ++i) {
            if (_registry[i].key == key && i < _screens.size()) {
                return dynamic_cast<S*>(_screens[i].get());
            }
        }
        return nullptr;
    }

    // The text of `key` in the current language.
    std::string t(std::string_view key, const i18n::Values& values = {}) const {
        return translator.t(key, values);
    }
    // A font of the interface family in `size` points, e.g. _font(10, {"bold"}).
    tk::Word _font(int size, std::initializer_list<std::string> styles = {}) const;

    // Layout, switching and the status line.
    void _build_ui();
    void _show_section(const std::string& name);
    // The frame of section `index`, built now if it never was.
    std::string _built_section(std::size_t index);
    // `text` as given (translated by the caller); level "info", "success", "warning" or
    // "error" picks the colour.
    void _show_status(const std::string& text, std::string_view level = "info");
    std::string _build_sidebar(const std::string& parent);

    void _on_close();
    // What the close routine does after its question: ends the screens' work and the
    // recordings, their files finished. The update's hand-over runs it too.
    void _stop_running_work();
    // Whether a screen still has work, a recording included.
    bool _work_running() const;
    // Tells the user that settings.json could not be written; `consequence` says what
    // that means for the change just made.
    void _report_unsaved_settings(std::string_view consequence);
    void _setup_styles();
    void _build_menu();
    void _build_top_bar(const std::string& parent);
    void _change_language(const std::vector<LangOption>& lang_options);

    // Dialogs; each returns the path of the window it opened (empty when none).
    std::string _show_settings();
    void _maybe_show_welcome();
    std::string _show_welcome();
    std::string _show_about();

    // The tools check, the update checks and the refresh of yt-dlp.
    Maintenance& maintenance() noexcept { return *_maintenance; }

    void _on_window_unmap(const tk::Event& event);
    void _on_window_map(const tk::Event& event);

    // The promotional slider; every call but the builder does nothing without a slider.
    void _build_banner_slider(const std::string& parent);
    void _on_banner_resize(const tk::Event& event);
    PhotoPtr _render_banner_image(int index, int width, int height);
    // Returns false when the slide's picture could not be read; nothing changed then.
    bool _show_banner_slide(int index, bool restart_timer = true, bool force_rerender = false,
                            std::optional<std::pair<int, int>> size = std::nullopt);
    void _start_banner_timer();
    void _stop_banner_timer();
    void _advance_banner_slide();

    virtual void _refresh_playlist_canvas();

    core::Settings& settings;
    const std::string root = ".";
    std::string app_name;
    i18n::Translator translator;
    core::HistoryStore history;
    // Section key and frame, in registry order; the frame is "" until the section is
    // first shown.
    std::vector<std::pair<std::string, std::string>> sections;
    std::vector<SidebarItem> sidebar_buttons;
    std::string current_section;
    std::optional<std::string> update_banner;
    std::optional<UpdateInfo> _pending_update_info;
    bool _is_minimized = false;

    std::string body_frame;
    std::string content_area;
    std::string status_frame;
    std::string status_label;
    PhotoPtr _logo_photo;
    std::unique_ptr<tk::Var> lang_var;
    std::optional<BannerSlider> banner_slider;
    // The screens of the download and library sections (owned with the others below);
    // null when the registry has no such section.
    DownloaderScreen* downloader = nullptr;
    LibraryScreen* library = nullptr;

  private:
    // A one-shot timer that the window cancels if it goes first.
    tk::TimerId _after(std::chrono::milliseconds delay, std::function<void()> fn);
    void _set_window_icon() noexcept;
    void _restyle_sidebar(const std::string& name);
    void _build_sections();
    // What runs in the screens, in a few words each; empty when nothing does.
    std::vector<std::string> _busy_screens() const;
    // Removes the window's widgets, bindings and timers, which call into this object.
    void _teardown() noexcept;

    tk::Interp& _interp;
    tk::Dialogs& _dialogs;
    AppOptions _options;
    WidgetKit _kit;
    WheelDispatcher _wheel;
    ThumbnailCache _thumbnails;
    ScreenHost _host;
    std::set<tk::TimerId> _timers;
    std::string _lang_combo;
    bool _close_question_open = false;
    const std::vector<SectionEntry> _registry;
    std::unique_ptr<Maintenance> _maintenance;
    // What the history's writer posts checks it.
    LifetimeToken _alive;

  public:
    // The one device scan of the recorder screens, which subscribe to it; it outlives
    // them.
    RecorderDevices recorder_devices;

  private:
    // The two members below are declared last so that they go first, in this order:
    // the screens, then the window's widgets, bindings and timers, while the kit, the
    // host and the Tk objects they use still exist. So a window whose construction
    // fails midway is taken down as completely as one that is destroyed.
    struct Teardown {
        TarveloApp* app;
        ~Teardown() { app->_teardown(); }
    };
    Teardown _teardown_on_exit{this};
    // In registry order; destroyed in reverse, since a later screen may use an earlier one.
    struct Screens : std::vector<std::unique_ptr<Screen>> {
        ~Screens() {
            while (!empty()) {
                pop_back();
            }
        }
    };
    Screens _screens;
};

}  // namespace tarvelo::gui
