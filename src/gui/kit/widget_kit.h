#pragma once

#include <opencv2/core.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "gui/kit/colors.h"
#include "gui/kit/fonts.h"
#include "gui/kit/widget_kit_buttons.h"
#include "gui/kit/widget_kit_fields.h"
#include "tk/interp.h"
#include "tk/photo.h"
#include "tk/var.h"

namespace tarvelo::gui {

// Options of _make_btn after its required arguments.
struct BtnOptions {
    std::string fg = "#ffffff";
    // Face under the pointer; without one, _shade of the face colour.
    std::optional<std::string> hover_bg{};
    std::string disabled_fg = "#cfd3da";
    FontSpec font{std::string(UI_FAMILY), 10, {}};
    int padx = 20;
    int pady = 7;
    // At most half the button's height is used.
    int radius = 10;
};

// Options of _make_segment after its required arguments.
struct SegmentOptions {
    // Runs after a click has stored the pill's value.
    std::function<void()> command{};
    std::string active_bg = "#2563eb";
    std::string active_fg = "#ffffff";
    std::string inactive_bg = "#f3f4f6";
    std::string inactive_fg = "#374151";
    FontSpec font{std::string(UI_FAMILY), 9, {"bold"}};
    int padx = 16;
    int pady = 6;
    int radius = 9;
};

struct EntryOptions {
    FontSpec font{std::string(UI_FAMILY), 12, {}};
    int radius = 9;
    // Horizontal and vertical space between the rounded edge and the entry.
    std::pair<int, int> pad{16, 12};
    std::string fill{};    // empty: COLORS.bg_input
    std::string border{};  // empty: COLORS.input_border
    const tk::Var* textvariable = nullptr;
};

struct ComboOptions {
    const tk::Var* textvariable = nullptr;
    std::string state = "readonly";
    FontSpec font{std::string(UI_FAMILY), 10, {}};
    int radius = 9;
    std::pair<int, int> pad{12, 9};
    // Room for the drop-down arrow beside the widest text.
    int extra_w = 26;
    // Texts measured for the width instead of the values (not shown); empty: the values.
    std::vector<std::string> size_values{};
    // Follow the canvas width instead of a width of its own.
    bool fill_x = false;
};

// The widget kit: the rounded, antialiased controls every screen is built from, their
// image caches and the icons. One per window, owned by it; it must outlive the widgets it
// makes. Tk thread only.
//
// Controls are Tk labels and canvases showing images drawn at four times their size and
// shrunk; their Tk background is the parent's, so the transparent corners blend in. Makers
// return their widgets unplaced, except the labelled combo boxes, which pack their own
// frame. Drawn images and icons are cached for the kit's life, without eviction.
class WidgetKit {
  public:
    // Icons are looked for in `icons_dir`.
    WidgetKit(tk::Interp& interp, std::filesystem::path icons_dir);
    // Icons from assets/icons beside the program.
    explicit WidgetKit(tk::Interp& interp);
    WidgetKit(const WidgetKit&) = delete;
    WidgetKit& operator=(const WidgetKit&) = delete;

    tk::Interp& interp() const noexcept { return _interp; }
    const Fonts& fonts() const noexcept { return _fonts; }
    Fonts& fonts() noexcept { return _fonts; }

    // A darker "#rrggbb": each channel times `factor`, cut to a whole number. Anything that
    // is not a seven-character "#" colour of hex digits (a name, "#fff") comes back as is.
    static std::string _shade(std::string_view color, double factor = 0.86);

    // A w x h image (sizes cut to whole pixels, at least 1; radius at least 0), transparent
    // outside a rounded rectangle of `fill`, with an optional `outline` (empty: none)
    // `outline_w` pixels wide. Cached by the converted sizes and the colours as written.
    // Throws ColorError for a colour the image code cannot read.
    PhotoPtr _rounded_photo(double w, double h, double radius, std::string_view fill,
                            std::string_view outline = {}, int outline_w = 1);

    // An r x r mask ("tl", "tr", "bl" or "br") that rounds a card's corner on a surface of
    // colour `bg`. Cached. Throws std::invalid_argument for another corner name and
    // ColorError for a colour the image code cannot read.
    PhotoPtr _corner_img(int r, std::string_view bg, std::string_view which);

    // Rounds the four corners of an existing frame (any widget with -bg, -bd and
    // -highlightthickness) with corner masks placed at its corners, which follow it when it
    // is resized. The surface around it is `parent_bg`, else its parent's -bg. Never throws:
    // on a failure the corners placed so far stay.
    void _round_card(const std::string& card, int radius = 14,
                     std::string_view parent_bg = {}) noexcept;

    // The icon assets/icons/<name>_<variant>_<size>.png as a photo, the "dark" variant
    // recoloured to #374151 with the file's alpha; null when the file is missing or cannot
    // be read. Every answer, null included, is cached for the kit's life.
    PhotoPtr _icon(std::string_view name, std::string_view variant, int size);

    // Opens a file or folder with the desktop's program for it (platform::open_path).
    // Throws platform::OpenError at once when the path does not exist or no opener is
    // installed; a failure the opener reports later reaches `on_error` on the Tk thread.
    // `on_error` itself is dropped on a worker thread: it must hold no Tk objects.
    void _open_path(const std::filesystem::path& path,
                    std::function<void(const std::string&)> on_error = {});

    // A rounded button on `parent` with caption `text` and face colour `bg` (a "#rrggbb" or
    // a colour name both Tk and the image code know). `command` (may be empty) runs on the
    // press of the left button unless the label is disabled.
    std::shared_ptr<RoundButton> _make_btn(const std::string& parent, const std::string& text,
                                           std::function<void()> command, const std::string& bg,
                                           const BtnOptions& options = {});

    // One pill of a segmented control whose row shares `var`; a click stores `value` in it.
    std::shared_ptr<Segment> _make_segment(const std::string& parent, const std::string& text,
                                           const tk::Var& var, const std::string& value,
                                           const SegmentOptions& options = {});

    // A one-line entry on a rounded canvas; the entry spans the canvas width less the
    // horizontal pad on each side, drawn anew at each size the layout gives the canvas.
    std::shared_ptr<RoundedField> _rounded_entry(const std::string& parent,
                                                 const EntryOptions& options = {});

    // A themed combo box (style "Rounded.TCombobox") on a rounded canvas, as wide as its
    // widest measured text plus the arrow, or following the canvas with fill_x.
    std::shared_ptr<RoundedField> _rounded_combo(const std::string& parent,
                                                 const std::vector<std::string>& values,
                                                 const ComboOptions& options = {});

    // A small upper-case caption over a read-only rounded combo box, in a frame packed on
    // `parent` beside the previous one (side left). At least `width` (6 or more) zeros
    // wide. Selects `default_index`, or the last value when it is past the end. Returns the
    // combo box.
    std::string _build_labeled_combo(const std::string& parent, const std::string& label_text,
                                     const std::vector<std::string>& values, int default_index = 0,
                                     int width = 16, std::string_view bg = {});

    // The same as a full-width row packed below the previous one; the combo box follows
    // the width of `parent`.
    std::string _build_labeled_combo_stacked(const std::string& parent,
                                             const std::string& label_text,
                                             const std::vector<std::string>& values,
                                             int default_index = 0, std::string_view bg = {});

    // The parent's -bg, or COLORS.bg_card when it has none to read (a ttk widget).
    std::string parent_bg(const std::string& parent) const;
    // A new widget path under `parent`.
    std::string child_path(const std::string& parent, std::string_view kind) const;
    // A photo of an RGBA image (CV_8UC4).
    PhotoPtr make_photo(const cv::Mat& rgba) const;

  private:
    using RoundKey = std::tuple<int, int, int, std::string, std::string, int>;
    using CornerKey = std::tuple<int, std::string, std::string>;
    using IconKey = std::tuple<std::string, std::string, int>;

    PhotoPtr load_icon(std::string_view name, std::string_view variant, int size) const;
    void labeled_caption(const std::string& col, const std::string& label_text,
                         std::string_view bg);
    void select_default(const std::string& combo, const std::vector<std::string>& values,
                        int default_index);

    tk::Interp& _interp;
    Fonts _fonts;
    std::filesystem::path _icons_dir;
    std::map<RoundKey, PhotoPtr> _round_cache;
    std::map<CornerKey, PhotoPtr> _corner_cache;
    std::map<IconKey, PhotoPtr> _icon_cache;
};

}  // namespace tarvelo::gui
