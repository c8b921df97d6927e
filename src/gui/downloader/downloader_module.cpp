/*
 * Builds the widgets of one download card and ties them to its DownloadSlot.
 * _build_download_module creates the slot, then calls the builders in the order in which the parts
 * stand on the card. They store widget paths, buttons and variables in the slot, where the
 * handlers for links, formats, runs and files find them later. The callbacks hold the screen and a
 * plain pointer to the slot, so both must live as long as the widgets can fire. The audio panel,
 * the progress area and the result area are created here but stay unpacked until they are needed.
 */
#include <algorithm>

#include "core/constants.h"
#include "gui/downloader/downloader.h"
#include "gui/kit/colors.h"

namespace tarvelo::gui {
namespace {

const char* const RED_HOVER = "#b91c1c";

FontSpec ui(int size, std::vector<std::string> styles = {}) {
    return FontSpec{std::string(UI_FAMILY), size, std::move(styles)};
}

// Position of the row with the given key, counted from 0 as the combo box's "current" command
// expects: a match in the third row gives 2. An unknown key, or an empty table, gives 0.
template <typename Row>
int default_row(const std::vector<Row>& rows, std::string_view key) {
    const auto found =
        std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.key == key; });
    return found == rows.end() ? 0 : static_cast<int>(found - rows.begin());
}

// Keeps the order of the table, so that a position from default_row selects the same row in the
// list. The labels are also what _build_format_spec later uses to find the row again.
template <typename Row>
std::vector<std::string> labels(const std::vector<Row>& rows) {
    std::vector<std::string> result;
    for (const Row& row : rows) {
        result.push_back(row.label);
    }
    return result;
}

}  // namespace

DownloadSlot& DownloaderScreen::_build_download_module(const std::string& parent, int index) {
    // The slot lives on the heap and the list owns it through a pointer. Its address therefore
    // stays the same when the list grows, which the callbacks capturing it depend on.
    auto owned = std::make_unique<DownloadSlot>();
    DownloadSlot& slot = *owned;
    slot.index = index;
    slots.push_back(std::move(owned));

    const std::string card = _kit.child_path(parent, "module");
    _interp.call({"frame", card, "-bg", COLORS.bg_card});
    _interp.call({"pack", card, "-fill", "x", "-padx", 2, "-pady", tk::Word{2, 14}});
    _kit._round_card(card, 14);
    _build_platform_chips(card);
    build_module_rows(slot, card);
    build_quality_panels(slot, card);
    // This label marks the place of the quality panels: _update_quality_panel packs the chosen one
    // before it. It must therefore be packed in the same card, and after the video panel, which is
    // packed first while the card is being built.
    slot.platform_label = card + ".platform";
    _interp.call({"label", slot.platform_label, "-text", "", "-font", _host.font(8), "-bg",
                  COLORS.bg_card, "-fg", COLORS.text_muted, "-anchor", "w"});
    _interp.call({"pack", slot.platform_label, "-fill", "x", "-padx", 15, "-pady", tk::Word{2, 0}});
    // Both areas get their widgets now but are not packed, so a new card shows neither of them.
    build_progress_area(slot, card);
    build_result_area(slot, card);
    return slot;
}

// Builds the link row and the media type row. Fixed names such as ".url" are enough below the
// card, because the card's own path comes from child_path.
void DownloaderScreen::build_module_rows(DownloadSlot& slot, const std::string& card) {
    DownloadSlot* s = &slot;
    const std::string url_frame = card + ".url";
    _interp.call({"frame", url_frame, "-bg", COLORS.bg_card});
    _interp.call({"pack", url_frame, "-fill", "x", "-padx", 15, "-pady", tk::Word{6, 10}});
    const auto field =
        _kit._rounded_entry(url_frame, {.font = ui(12), .radius = 10, .pad = {16, 12}});
    // The rounded entry has two parts: the inner field, which takes text and events, and the
    // canvas around it, which is what gets packed.
    slot.url_entry = field->field();
    // The slot remembers the exact text it inserted, so is_placeholder can still recognise it
    // after a change of language.
    slot._placeholder = _host.t("url_placeholder");
    _interp.call({slot.url_entry, "insert", 0, slot._placeholder});
    _interp.call({slot.url_entry, "configure", "-fg", COLORS.text_muted});
    _interp.call({"pack", field->canvas(), "-side", "left", "-fill", "x", "-expand", 1, "-padx",
                  tk::Word{0, 8}});
    const auto paste = _kit._make_btn(url_frame, _host.t("paste"), [this, s] { _paste_url(*s); },
                                      std::string(COLORS.bg_secondary),
                                      {.fg = std::string(COLORS.text), .padx = 16, .pady = 11});
    _interp.call({"pack", paste->path(), "-side", "left", "-padx", tk::Word{0, 8}});
    // The button is kept in the slot because prepare_slot disables it during a run and end_slot
    // enables it again. The paste button needs no such handle.
    slot.download_btn =
        _kit._make_btn(url_frame, _host.t("download"), [this, s] { _start_download(*s); },
                       std::string(COLORS.primary),
                       {.hover_bg = std::string(COLORS.primary_hover),
                        .disabled_fg = "#bcd7ef",
                        .font = ui(11, {"bold"}),
                        .padx = 26,
                        .pady = 11});
    _interp.call({"pack", slot.download_btn->path(), "-side", "left"});
    bind_entry(slot);

    const std::string format_frame = card + ".format";
    _interp.call({"frame", format_frame, "-bg", COLORS.bg_card});
    _interp.call({"pack", format_frame, "-fill", "x", "-padx", 15, "-pady", tk::Word{0, 5}});
    const std::string caption = format_frame + ".caption";
    _interp.call({"label", caption, "-text", _host.t("format") + ":", "-font", _host.font(10),
                  "-bg", COLORS.bg_card, "-fg", COLORS.text_secondary});
    _interp.call({"pack", caption, "-side", "left", "-padx", tk::Word{0, 10}});
    // The variable has to exist before the two segments, which are both given a reference to it.
    // Its first value, "video", agrees with the panel that build_quality_panels packs.
    slot.media_type_var = std::make_unique<tk::Var>(_interp, "video");
    // Both segments share these options, so either one leads to the same handler, which reads the
    // choice from the variable.
    const SegmentOptions pill{.command = [this, s] { _on_media_type_change(*s); },
                              .font = ui(9, {"bold"}),
                              .padx = 14,
                              .pady = 6,
                              .radius = 9};
    slot.video_type_btn = _kit._make_segment(format_frame, "  " + _host.t("video") + " (MP4)  ",
                                             *slot.media_type_var, "video", pill);
    _interp.call({"pack", slot.video_type_btn->path(), "-side", "left", "-padx", tk::Word{0, 6}});
    slot.audio_type_btn = _kit._make_segment(format_frame, "  " + _host.t("audio") + " (MP3)  ",
                                             *slot.media_type_var, "audio", pill);
    _interp.call({"pack", slot.audio_type_btn->path(), "-side", "left", "-padx", tk::Word{0, 2}});
    // Only the segments are refreshed here. The full change handler would also switch the quality
    // panels, whose frames and platform label do not exist yet.
    _refresh_media_segment(slot);
}

void DownloaderScreen::bind_entry(DownloadSlot& slot) {
    DownloadSlot* s = &slot;
    _interp.bind(slot.url_entry, "<FocusIn>",
                 [this, s](const tk::Event&) { _on_url_focus_in(*s); });
    _interp.bind(slot.url_entry, "<FocusOut>",
                 [this, s](const tk::Event&) { _on_url_focus_out(*s); });
    // Enter does the same as the download button. Pressing it during a run has no effect, since
    // _start_download returns while the slot has a task.
    _interp.bind(slot.url_entry, "<Return>", [this, s](const tk::Event&) { _start_download(*s); });
    // On key release the typed character is already in the field; on key press the handler would
    // still read the old text.
    _interp.bind(slot.url_entry, "<KeyRelease>",
                 [this, s](const tk::Event&) { _on_url_change(*s); });
}

// Builds both quality panels in full, so that a change of media type only has to pack one and
// forget the other.
void DownloaderScreen::build_quality_panels(DownloadSlot& slot, const std::string& card) {
    DownloadSlot* s = &slot;
    // The name must be unique within its parent, because Tk refuses a second widget with the same
    // path. The audio panel has two captions and so uses "caption" and "quality".
    auto caption = [&](const std::string& parent, const std::string& name, const std::string& key) {
        const std::string label = parent + "." + name;
        _interp.call({"label", label, "-text", _host.t(key) + ":", "-font", _host.font(9), "-bg",
                      COLORS.bg_card, "-fg", COLORS.text_muted});
        _interp.call({"pack", label, "-side", "left", "-padx", tk::Word{0, 8}});
    };
    // Readonly lists allow only rows from the table, so a shown label can be traced back to its
    // row.
    const ComboOptions combo{.state = "readonly", .font = ui(10), .radius = 9};

    slot.video_quality_frame = card + ".video";
    _interp.call({"frame", slot.video_quality_frame, "-bg", COLORS.bg_card});
    caption(slot.video_quality_frame, "caption", "resolution");
    const auto resolution =
        _kit._rounded_combo(slot.video_quality_frame, labels(core::VIDEO_RESOLUTIONS()), combo);
    slot.resolution_combo = resolution->field();
    _interp.call({slot.resolution_combo, "current",
                  default_row(core::VIDEO_RESOLUTIONS(), core::DEFAULT_VIDEO_RESOLUTION)});
    _interp.call({"pack", resolution->canvas(), "-side", "left"});

    slot.audio_quality_frame = card + ".audio";
    _interp.call({"frame", slot.audio_quality_frame, "-bg", COLORS.bg_card});
    caption(slot.audio_quality_frame, "caption", "audio_format");
    // Created before the segments that refer to it, and starting with "mp3", for which the bitrate
    // list is usable from the start.
    slot.audio_format_var = std::make_unique<tk::Var>(_interp, "mp3");
    const auto bitrate =
        _kit._rounded_combo(slot.audio_quality_frame, labels(core::AUDIO_BITRATES()), combo);
    slot.bitrate_combo = bitrate->field();
    _interp.call({slot.bitrate_combo, "current",
                  default_row(core::AUDIO_BITRATES(), core::DEFAULT_AUDIO_BITRATE)});
    // The handler uses the bitrate list and both segment buttons, so the variable must not be
    // written until all three are set. The list already exists at this point and the buttons
    // follow below.
    slot.audio_format_var->on_write([this, s] { _on_audio_format_change(*s); });
    // The command leads to the same handler as a write to the variable. Running it twice for one
    // choice changes nothing, since it only sets states from the current value.
    const SegmentOptions pill{.command = [this, s] { _on_audio_format_change(*s); },
                              .font = ui(9, {"bold"}),
                              .padx = 12,
                              .pady = 4,
                              .radius = 8};
    slot.mp3_btn = _kit._make_segment(slot.audio_quality_frame, "  MP3  ", *slot.audio_format_var,
                                      "mp3", pill);
    _interp.call({"pack", slot.mp3_btn->path(), "-side", "left", "-padx", tk::Word{0, 6}});
    slot.wav_btn = _kit._make_segment(slot.audio_quality_frame, "  WAV  ", *slot.audio_format_var,
                                      "wav", pill);
    _interp.call({"pack", slot.wav_btn->path(), "-side", "left", "-padx", tk::Word{0, 14}});
    // Marks the segment that matches the starting value; the bitrate list needs no change for MP3.
    _refresh_audio_segment(slot);
    caption(slot.audio_quality_frame, "quality", "audio_quality");
    // The list was created early for the handler's sake but is packed last, so that it stands to
    // the right of its caption.
    _interp.call({"pack", bitrate->canvas(), "-side", "left"});

    // Only the video panel is packed, to match the starting media type. It needs no "-before"
    // here, because the platform label is added to the card afterwards.
    _interp.call(
        {"pack", slot.video_quality_frame, "-fill", "x", "-padx", 15, "-pady", tk::Word{0, 5}});
}

void DownloaderScreen::build_progress_area(DownloadSlot& slot, const std::string& card) {
    DownloadSlot* s = &slot;
    // The frame stays unpacked: prepare_slot shows it when a run starts and end_slot hides it when
    // the run is over.
    slot.progress_frame = card + ".progress";
    _interp.call({"frame", slot.progress_frame, "-bg", COLORS.bg_card});
    slot.progress_bar = slot.progress_frame + ".bar";
    // With a maximum of 100 the bar's value is the percentage itself, and _update_progress passes
    // it on without scaling.
    _interp.call({"ttk::progressbar", slot.progress_bar, "-style", "Custom.Horizontal.TProgressbar",
                  "-mode", "determinate", "-length", 400, "-maximum", 100, "-value", 0});
    _interp.call({"pack", slot.progress_bar, "-fill", "x", "-padx", 15, "-pady", tk::Word{5, 5}});
    slot.progress_label = slot.progress_frame + ".label";
    _interp.call({"label", slot.progress_label, "-text", "", "-font", _host.font(10), "-bg",
                  COLORS.bg_card, "-fg", COLORS.text_secondary});
    _interp.call({"pack", slot.progress_label});
    // The same handler is given to the queue entry in _start_download, so cancelling works alike
    // from both places.
    slot.cancel_btn = _kit._make_btn(slot.progress_frame, _host.t("cancel"),
                                     [this, s] { _cancel_download(*s); }, std::string(COLORS.error),
                                     {.hover_bg = RED_HOVER, .font = ui(9), .padx = 16, .pady = 6});
    _interp.call({"pack", slot.cancel_btn->path(), "-pady", 5});
}

void DownloaderScreen::build_result_area(DownloadSlot& slot, const std::string& card) {
    DownloadSlot* s = &slot;
    // Also left unpacked. _handle_complete fills and shows it, while prepare_slot hides it when
    // the next run starts and _delete_file hides it once the file is gone.
    slot.result_frame = card + ".result";
    // Both highlight colours are the same, so the border looks alike with and without keyboard
    // focus.
    _interp.call({"frame", slot.result_frame, "-bg", COLORS.bg_card, "-relief", "flat",
                  "-highlightbackground", COLORS.success, "-highlightcolor", COLORS.success,
                  "-highlightthickness", 2});
    const std::string inner = slot.result_frame + ".inner";
    _interp.call({"frame", inner, "-bg", COLORS.bg_card});
    _interp.call({"pack", inner, "-fill", "x", "-padx", 15, "-pady", 15});
    slot.result_title = inner + ".title";
    // The text is filled in on completion. Long titles wrap at 500 pixels instead of widening the
    // card.
    _interp.call({"label", slot.result_title, "-text", "", "-font", _host.font(11, {"bold"}), "-bg",
                  COLORS.bg_card, "-fg", COLORS.text, "-anchor", "w", "-wraplength", 500});
    _interp.call({"pack", slot.result_title, "-fill", "x"});
    slot.result_meta = inner + ".meta";
    _interp.call({"label", slot.result_meta, "-text", "", "-font", _host.font(9), "-bg",
                  COLORS.bg_card, "-fg", COLORS.text_secondary});
    _interp.call({"pack", slot.result_meta, "-fill", "x", "-pady", tk::Word{2, 10}});
    const std::string buttons = inner + ".buttons";
    _interp.call({"frame", buttons, "-bg", COLORS.bg_card});
    _interp.call({"pack", buttons, "-fill", "x"});
    slot.open_file_btn = _kit._make_btn(buttons, _host.t("open_file"),
                                        [this, s] { _open_file(*s); }, std::string(COLORS.primary),
                                        {.hover_bg = std::string(COLORS.primary_hover)});
    _interp.call({"pack", slot.open_file_btn->path(), "-side", "left", "-padx", tk::Word{0, 10}});
    slot.open_folder_btn =
        _kit._make_btn(buttons, _host.t("open_folder"), [this, s] { _open_folder(*s); },
                       std::string(COLORS.bg_secondary),
                       {.fg = std::string(COLORS.text), .hover_bg = std::string(COLORS.border)});
    _interp.call({"pack", slot.open_folder_btn->path(), "-side", "left"});
    // Stands last in the row. _handle_complete hides it for a guessed file and packs it again with
    // the same options, which puts it back at the right end.
    slot.delete_file_btn =
        _kit._make_btn(buttons, _host.t("delete"), [this, s] { _delete_file(*s); },
                       std::string(COLORS.error), {.hover_bg = RED_HOVER});
    _interp.call({"pack", slot.delete_file_btn->path(), "-side", "left", "-padx", tk::Word{10, 0}});
}

}  // namespace tarvelo::gui
