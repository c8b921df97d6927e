#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11_windows.h"

namespace tarvelo::platform {

// A picture of part of the screen: rows top to bottom, 4 bytes a pixel in the order
// blue, green, red, unused.
struct ScreenPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgrx;
};

// Takes pictures of the default screen of an X display over a connection of its own,
// through shared memory (MIT-SHM) where the server offers it, else by plain requests.
// The connection is opened at the first grab and kept; one thread at a time may use a
// grabber, and any thread may destroy it.
class ScreenGrabber {
  public:
    // `display` empty: $DISPLAY.
    explicit ScreenGrabber(std::string_view display = {});
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // The part of `box` that lies on the screen, or the whole screen without a box.
    // Nullopt without a display, when nothing of the box lies on the screen, or when the
    // server refuses.
    std::optional<ScreenPixels> grab(const std::optional<WindowRect>& box = std::nullopt);

  private:
    struct Connection;
    std::string _display_name;
    std::unique_ptr<Connection> _connection;
};

}  // namespace tarvelo::platform
