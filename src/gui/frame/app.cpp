#include "gui/frame/app.h"

#include "core/constants.h"
#include "core/settings_keys.h"
#include "gui/kit/colors.h"
#include "gui/kit/widget_kit_raster.h"
#include "tk/photo.h"

namespace tarvelo::gui {

using namespace std::chrono_literals;

TarveloApp::TarveloApp(tk::Interp& interp, core::Settings& settings_, tk::Dialogs& dialogs,
                       AppOptions options)
    : settings(settings_),
      _interp(interp),
      _dialogs(dialogs),
      _options(std::move(options)),
      _kit(interp, _options.base_dir / "assets" / "icons"),
      _wheel(interp),
      _thumbnails(interp.poster()),
      _host{
          interp,
          _kit,
          translator,
          settings,
          dialogs,
          _wheel,
          [this](const std::string& text, const std::string& level) { _show_status(text, level); }},
      _registry(_options.sections),
      _maintenance(_options.maintenance(*this)),
      recorder_devices(_host, _options.device_scan) {
    app_name = core::APP_NAME_PRO;
    translator =
        i18n::Translator(settings.get_text(core::keys::LANGUAGE, std::string(i18n::DEFAULT_LANG)));
    history._load_history();
    // A download reads as done; a history that cannot be written must not pass unseen.
    history.set_on_save_failed([poster = _interp.poster(), alive = _alive.watch(), this] {
        poster.post([alive, this] {
            if (alive.alive()) {
                _show_status(t("history_save_failed"), "warning");
            }
        });
    });
    current_section = _registry.empty() ? std::string() : _registry.front().key;

    _interp.call({"wm", "title", root, app_name + " v" + std::string(core::APP_VERSION)});
    _interp.call({"wm", "geometry", root, "980x720"});
    _interp.call({"wm", "resizable", root, 0, 0});
    _interp.call({root, "configure", "-bg", COLORS.bg});
    _set_window_icon();

    _setup_styles();
    _build_menu();
    _build_ui();

    // By their delays the welcome check runs first, then the tools check, then the
    // update check.
    const StartupDelays& delays = _options.startup_delays;
    _after(delays.tools_check, [this] { _maintenance->check_deps(); });
    update_banner.reset();
    _pending_update_info.reset();
    _after(delays.update_check, [this] { _maintenance->auto_check_updates(); });
    _after(delays.welcome, [this] { _maybe_show_welcome(); });

    _is_minimized = false;
    _interp.bind(root, "<Unmap>", [this](const tk::Event& event) { _on_window_unmap(event); });
    _interp.bind(root, "<Map>", [this](const tk::Event& event) { _on_window_map(event); });
}

// The members tear the window down in their order (see _teardown_on_exit).
TarveloApp::~TarveloApp() = default;

void TarveloApp::_teardown() noexcept {
    for (const tk::TimerId id : _timers) {
        _interp.after_cancel(id);
    }
    _timers.clear();
    try {
        // After the close routine the root is gone, and Tk with it.
        if (!_interp.call_bool({"winfo", "exists", root})) {
            return;
        }
        _interp.call({"bind", root, "<Map>", ""});
        _interp.call({"bind", root, "<Unmap>", ""});
        _interp.call({"wm", "protocol", root, "WM_DELETE_WINDOW", ""});
        _interp.call({root, "configure", "-menu", ""});
        for (const std::string& child : _interp.call_list({"winfo", "children", root})) {
            _interp.call({"destroy", child});
        }
    } catch (...) {
        // Tk already torn down: nothing is left to call into this object.
    }
}

tk::TimerId TarveloApp::_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    auto id = std::make_shared<tk::TimerId>(0);
    *id = _interp.after(delay, [this, id, fn = std::move(fn)] {
        _timers.erase(*id);
        fn();
    });
    _timers.insert(*id);
    return *id;
}

tk::Word TarveloApp::_font(int size, std::initializer_list<std::string> styles) const {
    return _kit.fonts().ui(size, styles);
}

void TarveloApp::_set_window_icon() noexcept {
    try {
        const cv::Mat rgba = read_rgba(_options.base_dir / "assets" / "icon.png");
        if (rgba.empty()) {
            return;
        }
        // Tk copies the pixels into the window property: the photo may go afterwards.
        const PhotoPtr icon = _kit.make_photo(rgba);
        _interp.call({"wm", "iconphoto", root, icon->name()});
    } catch (...) {
        // A missing or broken icon leaves the toolkit's own.
    }
}

void TarveloApp::_on_window_unmap(const tk::Event& event) {
    if (event.widget == root) {
        _is_minimized = true;
    }
}

void TarveloApp::_on_window_map(const tk::Event& event) {
    // The root's bindings also see the Map events of every widget inside it.
    if (event.widget != root) {
        return;
    }
    _is_minimized = false;
    // Clears what the playlist canvas drew wrongly while the window was hidden.
    _after(80ms, [this] { _refresh_playlist_canvas(); });
}

}  // namespace tarvelo::gui
