#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace tarvelo::gui {

// The named colours of the interface, "#rrggbb" texts with the digits' case as designed.
// Read-only; every screen and every control of the widget kit reads it.
struct Colors {
    std::string_view bg = "#f3f4f6";
    std::string_view bg_secondary = "#eef1f6";
    std::string_view bg_card = "#ffffff";
    std::string_view bg_input = "#ffffff";
    std::string_view accent = "#2563EB";
    std::string_view text = "#1a1a2e";
    std::string_view text_secondary = "#5a6070";
    std::string_view text_muted = "#8a8fa0";
    std::string_view success = "#16a34a";
    std::string_view warning = "#d97706";
    std::string_view error = "#dc2626";
    std::string_view border = "#e5e7eb";
    std::string_view progress_bg = "#e5e7eb";
    std::string_view menu_bg = "#ffffff";
    std::string_view menu_fg = "#1f2937";
    std::string_view sidebar_bg = "#eef1f6";
    std::string_view sidebar_fg = "#374151";
    std::string_view sidebar_active_bg = "#e1e8f7";
    std::string_view sidebar_active_fg = "#2563EB";
    std::string_view brand = "#2563EB";
    std::string_view primary = "#0067C0";
    std::string_view primary_hover = "#0054a0";
    std::string_view input_border = "#d1d5db";
    std::string_view rec_green = "#166534";
};

inline constexpr Colors COLORS{};

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// A colour the image code cannot read, such as a Tk system colour name.
class ColorError : public std::invalid_argument {
  public:
    explicit ColorError(std::string_view color);
};

// Reads the colours the image code draws with: "#rgb" and "#rrggbb" in either case, and
// the CSS colour names ("white", "SteelBlue"; case does not matter). Throws ColorError.
Rgb parse_color(std::string_view color);

}  // namespace tarvelo::gui
