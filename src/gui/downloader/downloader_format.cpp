/*
 * Turns the slot's format choices into what the card shows and what the engine is asked for. The
 * media type and audio format variables decide which segments are active, which quality panel is
 * packed and whether the bitrate list can be used. _build_format_spec reads the same variables and
 * lists when a download starts, so no separate copy of the choice has to be kept in step.
 */
#include <algorithm>

#include "core/constants.h"
#include "gui/downloader/downloader.h"

namespace tarvelo::gui {
namespace {

// The row whose label the combo box shows, else the table's first row.
template <typename Row>
const Row& row_of(const std::vector<Row>& rows, const std::string& label) {
    // The table must have at least one row, because the fallback is its front row. If two rows
    // share a label, the first one wins.
    const auto found =
        std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.label == label; });
    return found == rows.end() ? rows.front() : *found;
}

}  // namespace

void DownloaderScreen::_refresh_media_segment(DownloadSlot& slot) {
    const bool video = slot.media_type_var->get() == "video";
    slot.video_type_btn->_set_active(video);
    slot.audio_type_btn->_set_active(!video);
}

void DownloaderScreen::_on_media_type_change(DownloadSlot& slot) {
    _refresh_media_segment(slot);
    _update_quality_panel(slot);
}

void DownloaderScreen::_refresh_audio_segment(DownloadSlot& slot) {
    const bool mp3 = slot.audio_format_var->get() == "mp3";
    slot.mp3_btn->_set_active(mp3);
    slot.wav_btn->_set_active(!mp3);
}

void DownloaderScreen::_on_audio_format_change(DownloadSlot& slot) {
    _refresh_audio_segment(slot);
    const bool wav = slot.audio_format_var->get() == "wav";
    // The WAV spec takes no bitrate, so the list is locked for it. The readonly state still lets a
    // row be picked but keeps out typed labels that the table lacks.
    _interp.call({slot.bitrate_combo, "configure", "-state", wav ? "disabled" : "readonly"});
}

void DownloaderScreen::_update_quality_panel(DownloadSlot& slot) {
    const bool video = slot.media_type_var->get() == "video";
    const std::string& shown = video ? slot.video_quality_frame : slot.audio_quality_frame;
    const std::string& hidden = video ? slot.audio_quality_frame : slot.video_quality_frame;
    // Forgetting a panel that is not packed does nothing, so repeated calls do no harm.
    _interp.call({"pack", "forget", hidden});
    if (!_interp.call_bool({"winfo", "ismapped", shown})) {
        // The panel keeps its place between the format row and the platform line.
        _interp.call({"pack", shown, "-fill", "x", "-padx", 15, "-pady", tk::Word{0, 5}, "-before",
                      slot.platform_label});
    }
}

core::FormatSpec DownloaderScreen::_build_format_spec(const DownloadSlot& slot) const {
    if (slot.media_type_var->get() == "video") {
        const auto& row =
            row_of(core::VIDEO_RESOLUTIONS(), _interp.call({slot.resolution_combo, "get"}));
        return {.type = "video", .ext = "mp4", .quality = row.height, .label = "MP4 " + row.label};
    }
    if (slot.audio_format_var->get() == "wav") {
        return {.type = "audio", .ext = "wav", .quality = "0", .label = "WAV"};
    }
    // The list holds labels only, so the label is looked up again to reach the bitrate. A row
    // labelled X gives the spec label "MP3 X".
    const auto& row = row_of(core::AUDIO_BITRATES(), _interp.call({slot.bitrate_combo, "get"}));
    return {.type = "audio", .ext = "mp3", .quality = row.bitrate, .label = "MP3 " + row.label};
}

}  // namespace tarvelo::gui
