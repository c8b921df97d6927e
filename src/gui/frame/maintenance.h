#pragma once

// The tools check, the update checks and the yt-dlp refresh that the window starts
// (its start-up timers, the menu, the settings dialog). The update screens fill it in;
// until then it does nothing. The window owns one, made by AppOptions::maintenance, so
// tests put in one of their own to see when the window asks.
namespace tarvelo::gui {

class Maintenance {
  public:
    Maintenance() = default;
    Maintenance(const Maintenance&) = delete;
    Maintenance& operator=(const Maintenance&) = delete;
    virtual ~Maintenance() = default;

    // Tk thread; each returns at once, its work going on elsewhere.
    virtual void check_deps() {}
    virtual void auto_check_updates() {}
    virtual void check_updates() {}
    virtual void update_ytdlp() {}
};

}  // namespace tarvelo::gui
