#pragma once

#include <functional>
#include <string>

#include "gui/frame/screen_host.h"

namespace tarvelo::gui {

// The strip under the top bar that announces a newer version: its text on the left, the
// update button at the right edge and the close cross beside it. Built on its first
// showing, hidden by the cross, never destroyed before the window. Tk thread only.
class UpdateBanner {
  public:
    // `path` is the banner frame's name in the root window; it shows before `body`, the
    // window's body frame. The button runs `on_update`.
    UpdateBanner(ScreenHost& host, std::string path, std::string body,
                 std::function<void()> on_update);
    ~UpdateBanner();
    UpdateBanner(const UpdateBanner&) = delete;
    UpdateBanner& operator=(const UpdateBanner&) = delete;

    // Builds the banner when it is not yet, names `version` in it, and packs it before
    // the body when it is not mapped; one already shown stays where it is.
    void show(const std::string& version);

    bool built() const noexcept { return _built; }
    const std::string& path() const noexcept { return _path; }
    const std::string& _update_banner_label() const noexcept { return _label; }
    const std::string& _update_banner_btn() const noexcept { return _button; }

  private:
    void build();

    ScreenHost& _host;
    std::string _path;
    std::string _body;
    std::function<void()> _on_update;
    std::string _label;
    std::string _button;
    bool _built = false;
};

}  // namespace tarvelo::gui
