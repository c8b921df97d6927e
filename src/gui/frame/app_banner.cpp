/*
 * Runs the banner slider: a picture, a row of dots and a timer that moves on to the next slide.
 * Clicks and the timer go through _show_banner_slide, which draws the picture, colours the dots
 * and arms the timer again; a resize takes the same path but leaves the timer alone. The shared
 * state sits in banner_slider, which stays unset when there are no pictures.
 */
#include <cstdlib>
#include <tuple>

#include "gui/frame/app.h"
#include "gui/kit/colors.h"

namespace tarvelo::gui {

// Draws no picture yet: that is left to the box's <Configure>, which brings a real width. Without
// banner files it creates no widgets at all.
void TarveloApp::_build_banner_slider(const std::string& parent) {
    std::vector<std::string> files = list_banner_files(_options.base_dir / "assets" / "banners");
    if (files.empty()) {
        return;
    }
    const std::string card = parent + ".banner";
    const std::string box = card + ".box";
    const std::string label = box + ".label";
    const std::string dots_row = card + ".dots";
    _interp.call({"frame", card, "-bg", COLORS.bg_card, "-highlightbackground", COLORS.border,
                  "-highlightthickness", 1});
    _interp.call({"pack", card, "-fill", "x", "-pady", tk::Word{10, 0}});
    _interp.call({"frame", box, "-bg", COLORS.bg_card, "-height", BANNER_DEFAULT_HEIGHT});
    _interp.call({"pack", box, "-fill", "x"});
    // The box keeps the height it is given, whatever the picture asks for.
    _interp.call({"pack", "propagate", box, 0});
    _interp.call({"label", label, "-bg", COLORS.bg_card, "-cursor", "hand2"});
    _interp.call({"pack", label, "-fill", "both", "-expand", 1});
    _interp.call({"frame", dots_row, "-bg", COLORS.bg_card});
    _interp.call({"pack", dots_row, "-pady", tk::Word{6, 8}});

    // The list now belongs to banner_slider and `files` has been moved from, so the loop below
    // reads the member.
    banner_slider = BannerSlider{.files = std::move(files), .label = label, .box = box};
    for (std::size_t i = 0; i < banner_slider->files.size(); ++i) {
        const std::string dot = dots_row + ".dot" + std::to_string(i);
        _interp.call({"label", dot, "-text", "●", "-font", _font(8), "-bg", COLORS.bg_card, "-fg",
                      COLORS.border, "-cursor", "hand2"});
        _interp.call({"pack", dot, "-side", "left", "-padx", 3});
        _interp.bind(dot, "<Button-1>", [this, i](const tk::Event&) {
            _show_banner_slide(static_cast<int>(i), true);
        });
        banner_slider->dots.push_back(dot);
    }
    _interp.bind(box, "<Configure>", [this](const tk::Event& event) { _on_banner_resize(event); });
    _interp.bind(label, "<Button-1>", [this](const tk::Event&) { _advance_banner_slide(); });
}

void TarveloApp::_on_banner_resize(const tk::Event& event) {
    if (!banner_slider) {
        return;
    }
    const int width = event.width;
    if (width < 10) {
        return;  // not laid out yet
    }
    const int height = banner_height(width);
    if (_interp.call_int({"winfo", "reqheight", event.widget}) != height) {
        // Reports one more <Configure> of the same width, which the test below stops.
        _interp.call({event.widget, "configure", "-height", height});
    }
    auto& [last_w, last_h] = banner_slider->last_size;
    // Both differences must be under 4 pixels to skip the redraw. They are measured from the last
    // drawn size, so small steps add up: after 800, a width of 803 is skipped but 805 redraws.
    if (std::abs(width - last_w) < 4 && std::abs(height - last_h) < 4) {
        return;
    }
    // Stored before drawing, so an unreadable picture is not tried again at the same size. The
    // size is passed along because the label may still report its old one.
    banner_slider->last_size = {width, height};
    _show_banner_slide(banner_slider->index, false, true, std::pair{width, height});
}

// Needs an existing banner_slider and an index within its files; at() throws for one outside. Null
// means the picture could not be rendered.
PhotoPtr TarveloApp::_render_banner_image(int index, int width, int height) {
    const auto file = _options.base_dir / "assets" / "banners" / banner_slider->files.at(index);
    const auto strip = render_banner(file, width, height);
    return strip ? _kit.make_photo(*strip) : nullptr;
}

bool TarveloApp::_show_banner_slide(int index, bool restart_timer, bool force_rerender,
                                    std::optional<std::pair<int, int>> size) {
    if (!banner_slider || banner_slider->files.empty()) {
        return false;
    }
    BannerSlider& slider = *banner_slider;
    const int count = static_cast<int>(slider.files.size());
    // The remainder of a negative number is negative in C++, so the count is added before the
    // second one: with 5 slides, -1 gives 4 and 7 gives 2.
    const int n = (index % count + count) % count;
    int width = 0;
    int height = 0;
    if (size) {
        std::tie(width, height) = *size;
    } else {
        width = static_cast<int>(_interp.call_int({"winfo", "width", slider.label}));
        height = static_cast<int>(_interp.call_int({"winfo", "height", slider.label}));
        if (width < 10 || height < 10) {
            // Not laid out yet: the size the label asks for.
            width = static_cast<int>(_interp.call_int({"winfo", "reqwidth", slider.label}));
            height = static_cast<int>(_interp.call_int({"winfo", "reqheight", slider.label}));
            width = width == 0 ? 800 : width;
            height = height == 0 ? BANNER_DEFAULT_HEIGHT : height;
        }
    }
    // The same slide is drawn again only when forced or when no picture is loaded yet; otherwise
    // only the dots and timer are refreshed.
    if (force_rerender || n != slider.index || !slider.photo) {
        PhotoPtr photo = _render_banner_image(n, width, height);
        if (!photo) {
            return false;
        }
        // Tk knows the image only by name, so the slider has to hold the photo for as long as the
        // label shows it.
        slider.photo = std::move(photo);
        _interp.call({slider.label, "configure", "-image", slider.photo->name()});
    }
    slider.index = n;
    for (int i = 0; i < count; ++i) {
        _interp.call({slider.dots[i], "configure", "-fg", i == n ? COLORS.accent : COLORS.border});
    }
    // A resize passes false, so dragging the window does not keep putting off the next slide.
    if (restart_timer) {
        _stop_banner_timer();
        _start_banner_timer();
    }
    return true;
}

// Does nothing for a single picture or while a job is pending, so two timers never run side by
// side. Restarting the interval therefore takes a stop first.
void TarveloApp::_start_banner_timer() {
    if (!banner_slider || banner_slider->files.size() < 2 || banner_slider->job) {
        return;
    }
    banner_slider->job = _after(_options.banner_interval, [this] {
        // Left set, it would make _stop_banner_timer cancel a timer that has already run.
        banner_slider->job.reset();  // it has fired: no longer pending
        _advance_banner_slide();
    });
}

void TarveloApp::_stop_banner_timer() {
    if (!banner_slider || !banner_slider->job) {
        return;
    }
    _interp.after_cancel(*banner_slider->job);
    // _teardown cancels whatever is in _timers, so a cancelled id must leave that set too.
    _timers.erase(*banner_slider->job);
    banner_slider->job.reset();
}

void TarveloApp::_advance_banner_slide() {
    if (!banner_slider) {
        return;
    }
    // An unreadable picture is skipped, so the rotation goes on past it.
    const int from = banner_slider->index;
    const int count = static_cast<int>(banner_slider->files.size());
    // Tries each slide once, the current one last: from slide 2 of 4 the order is 3, 0, 1, 2. The
    // index changes only on success, so `from` stays valid throughout.
    for (int step = 1; step <= count; ++step) {
        if (_show_banner_slide(from + step, true)) {
            return;
        }
    }
    // Reached only when no picture was ever loaded and all of them failed, because a loaded
    // current slide counts as shown. The timer is armed again for another attempt.
    _stop_banner_timer();
    _start_banner_timer();
}

}  // namespace tarvelo::gui
