/*
 * Handles the link field and the row of platform pills above it. The entry holds either a link or
 * a grey placeholder text, so every reader has to tell the two apart through is_placeholder;
 * link_of does this for the other methods and returns an empty string for the placeholder. Focus
 * changes swap the placeholder in and out, while typing and pasting lead to _on_url_change, which
 * names the detected platform under the format panels.
 */
#include "core/constants.h"
#include "core/downloader/platform_detect.h"
#include "gui/downloader/downloader.h"
#include "gui/downloader/downloader_text.h"
#include "gui/kit/colors.h"
#include "tk/clipboard.h"
#include "tk/font.h"

namespace tarvelo::gui {
namespace {

constexpr int PILL_ROW_LIMIT = 600;

// The row breaks on an estimate, not a measure, so the block is laid out once.
int approx_width(const std::string& pill_text) {
    // The factor 7 stands for the width of one character and 28 for the space around the text.
    // With 12 entries from char_starts the result is 11 * 7 + 28 = 105.
    return static_cast<int>(text::char_starts(pill_text).size() - 1) * 7 + 28;
}

}  // namespace

void DownloaderScreen::_build_platform_chips(const std::string& parent) {
    const std::string block = _kit.child_path(parent, "chips");
    _interp.call({"frame", block, "-bg", COLORS.bg_card});
    _interp.call({"pack", block, "-fill", "x", "-padx", 15, "-pady", tk::Word{14, 2}});
    // Rows after the first get a gap of 6 pixels above them.
    auto new_row = [&](bool first) {
        const std::string row = _kit.child_path(block, "row");
        _interp.call({"frame", row, "-bg", COLORS.bg_card});
        _interp.call({"pack", row, "-fill", "x", "-anchor", "w", "-pady",
                      first ? tk::Word{0, 0} : tk::Word{6, 0}});
        return row;
    };
    const FontSpec spec{std::string(UI_FAMILY), 9, {"bold"}};
    const tk::Word font = _kit.fonts().word(spec);
    const tk::Word measuring = _kit.fonts().measuring(spec, 9, false);
    const int line = tk::font_metrics(_interp, measuring).linespace;
    std::string row = new_row(true);
    int row_width = 0;
    for (const core::Platform& platform : core::PLATFORMS()) {
        const std::string pill_text = "  " + platform.name + "  ";
        const int estimate = approx_width(pill_text);
        // The test for a non-empty row keeps a very wide first pill from leaving an empty row
        // behind. With estimates of 105, five pills make 525 and the sixth would reach 630, over
        // 600, so it opens a new row.
        if (row_width > 0 && row_width + estimate > PILL_ROW_LIMIT) {
            row = new_row(false);
            row_width = 0;
        }
        const std::string pill = _kit.child_path(row, "pill");
        _interp.call({"label", pill, "-text", pill_text, "-font", font, "-bg", COLORS.bg_card,
                      "-fg", platform.color, "-compound", "center", "-bd", 0, "-highlightthickness",
                      0});
        try {
            const int w = tk::font_measure(_interp, measuring, pill_text) + 24;
            const int h = line + 12;
            // A radius of half the height makes the ends round: a line space of 15 gives a height
            // of 27 and a radius of 13.
            PhotoPtr image = _kit._rounded_photo(w, h, h / 2, COLORS.bg, COLORS.border, 1);
            _interp.call({pill, "configure", "-image", image->name()});
            // The label refers to the image by name only, so the screen keeps the image itself
            // beyond this loop.
            _chip_photos.push_back(std::move(image));
        } catch (const std::exception&) {
            // Without an image the pill becomes a plain bordered label of about the same size: a
            // padding of 5 and a border of 1 on both sides add the same 12 pixels to the line
            // height.
            _interp.call({pill, "configure", "-bg", COLORS.bg, "-padx", 12, "-pady", 5,
                          "-highlightbackground", COLORS.border, "-highlightthickness", 1});
        }
        _interp.call({"pack", pill, "-side", "left", "-padx", tk::Word{0, 8}});
        row_width += estimate;
    }
}

bool DownloaderScreen::is_placeholder(const DownloadSlot& slot, const std::string& content) const {
    // The text put into the field is compared as well as the current translation, because the two
    // differ once the language has changed while the placeholder was showing.
    return content == slot._placeholder || content == _host.t("url_placeholder");
}

std::string DownloaderScreen::link_of(const DownloadSlot& slot) const {
    const std::string link = text::strip(_interp.call({slot.url_entry, "get"}));
    return is_placeholder(slot, link) ? std::string() : link;
}

void DownloaderScreen::_on_url_focus_in(DownloadSlot& slot) {
    if (is_placeholder(slot, _interp.call({slot.url_entry, "get"}))) {
        _interp.call({slot.url_entry, "delete", 0, "end"});
        _interp.call({slot.url_entry, "configure", "-fg", COLORS.text});
    }
}

void DownloaderScreen::_on_url_focus_out(DownloadSlot& slot) {
    if (text::strip(_interp.call({slot.url_entry, "get"})).empty()) {
        slot._placeholder = _host.t("url_placeholder");
        // A field with only spaces counts as empty. The spaces must go first, or they would stay
        // next to the placeholder and it would no longer be recognised.
        _interp.call({slot.url_entry, "delete", 0, "end"});
        _interp.call({slot.url_entry, "insert", 0, slot._placeholder});
        _interp.call({slot.url_entry, "configure", "-fg", COLORS.text_muted});
    }
}

void DownloaderScreen::_paste_url(DownloadSlot& slot) {
    const std::optional<std::string> clip = tk::clipboard_get(_interp);
    if (!clip) {
        return;
    }
    _interp.call({slot.url_entry, "delete", 0, "end"});
    _interp.call({slot.url_entry, "insert", 0, *clip});
    // The field may have been showing the muted placeholder, so the normal text colour is set
    // again.
    _interp.call({slot.url_entry, "configure", "-fg", COLORS.text});
    // Text inserted by code raises no key event, so the platform line has to be refreshed by hand.
    _on_url_change(slot);
}

void DownloaderScreen::_on_url_change(DownloadSlot& slot) {
    const std::string url = link_of(slot);
    if (url.empty()) {
        _interp.call({slot.platform_label, "configure", "-text", ""});
        return;
    }
    const std::optional<core::Platform> platform = core::detect_platform(url);
    if (!platform) {
        _interp.call({slot.platform_label, "configure", "-text", "", "-fg", COLORS.text_muted});
        return;
    }
    const std::string color =
        platform->color.empty() ? std::string(COLORS.text_muted) : platform->color;
    _interp.call({slot.platform_label, "configure", "-text",
                  _host.t("platform_detected", {{"platform", platform->name}}), "-fg", color});
}

}  // namespace tarvelo::gui
