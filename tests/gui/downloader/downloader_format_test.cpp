/*
 * Checks how a download slot turns its media type, audio format and quality row into the
 * FormatSpec of a download. Choices are made by writing the Tk variables and combo boxes or by
 * clicking the pills; the tests then compare the built record, the pills' active state and which
 * quality panel is shown.
 */
#include "gui/downloader/downloader_fixture.h"

namespace tarvelo::gui::testing {
namespace {

using FormatTest = DownloaderTest;

// One combination of choices with its expected record. Video rows carry an audio format too, which
// must have no influence: the row with "wav" still expects MP4.
struct Choice {
    const char* media;
    const char* audio_format;
    const char* combo_text;  // shown in the combo box of the chosen panel
    core::FormatSpec expected;
};

// The record takes the bare number and the label keeps the row's whole text: "720p HD" gives "720"
// and "MP4 720p HD". An empty box falls back to 360 for video and 96 for MP3. WAV ignores the
// bitrate row and always carries "0" with a label of just "WAV".
const Choice CHOICES[] = {
    {"video", "mp3", "360p", {"video", "mp4", "360", "MP4 360p"}},
    {"video", "mp3", "480p", {"video", "mp4", "480", "MP4 480p"}},
    {"video", "wav", "720p HD", {"video", "mp4", "720", "MP4 720p HD"}},
    {"video", "mp3", "1080p Full HD", {"video", "mp4", "1080", "MP4 1080p Full HD"}},
    {"video", "mp3", "1440p 2K", {"video", "mp4", "1440", "MP4 1440p 2K"}},
    {"video", "mp3", "2160p 4K", {"video", "mp4", "2160", "MP4 2160p 4K"}},
    {"video", "mp3", "", {"video", "mp4", "360", "MP4 360p"}},
    {"audio", "mp3", "96 kbps", {"audio", "mp3", "96", "MP3 96 kbps"}},
    {"audio", "mp3", "128 kbps", {"audio", "mp3", "128", "MP3 128 kbps"}},
    {"audio", "mp3", "192 kbps", {"audio", "mp3", "192", "MP3 192 kbps"}},
    {"audio", "mp3", "256 kbps", {"audio", "mp3", "256", "MP3 256 kbps"}},
    {"audio",
     "mp3",
     "320 kbps (m\u00E1xima)",
     {"audio", "mp3", "320", "MP3 320 kbps (m\u00E1xima)"}},
    {"audio", "mp3", "", {"audio", "mp3", "96", "MP3 96 kbps"}},
    {"audio", "wav", "320 kbps (m\u00E1xima)", {"audio", "wav", "0", "WAV"}},
};

TEST_F(FormatTest, EachChoiceGivesItsFormatRecord) {
    for (const Choice& choice : CHOICES) {
        SCOPED_TRACE(std::string(choice.media) + " " + choice.audio_format + " '" +
                     choice.combo_text + "'");
        // All rows share one slot, so every round sets all three inputs again and takes nothing
        // over from the previous row.
        slot().media_type_var->set(choice.media);
        slot().audio_format_var->set(choice.audio_format);
        const std::string& combo =
            std::string(choice.media) == "video" ? slot().resolution_combo : slot().bitrate_combo;
        // Writes the text straight into the box, which is how the empty case is produced.
        interp.call({combo, "set", choice.combo_text});
        EXPECT_EQ(screen->_build_format_spec(slot()), choice.expected);
    }
}

TEST_F(FormatTest, FreshModuleShowsVideoAtTheDefaultRows) {
    EXPECT_TRUE(slot().video_type_btn->_active());
    EXPECT_FALSE(slot().audio_type_btn->_active());
    EXPECT_TRUE(slot().mp3_btn->_active());
    EXPECT_FALSE(slot().wav_btn->_active());
    // The starting rows, 1080p and 192 kbps, differ from the 360 and 96 used for an empty box, so
    // the record below shows that the box was really filled.
    EXPECT_EQ(interp.call({slot().resolution_combo, "get"}), "1080p Full HD");
    EXPECT_EQ(interp.call({slot().bitrate_combo, "get"}), "192 kbps");
    EXPECT_EQ(cget(slot().bitrate_combo, "-state"), "readonly");
    EXPECT_TRUE(mapped(slot().video_quality_frame));
    EXPECT_FALSE(mapped(slot().audio_quality_frame));
    EXPECT_EQ(screen->_build_format_spec(slot()),
              (core::FormatSpec{"video", "mp4", "1080", "MP4 1080p Full HD"}));
    // The hint is real content of the entry, told apart from a link here by its muted colour.
    EXPECT_EQ(entry_text(), "Pega el enlace del video aqu\u00ED...");
    EXPECT_EQ(cget(slot().url_entry, "-fg"), COLORS.text_muted);
    EXPECT_FALSE(slot().current_task);
    EXPECT_FALSE(slot().last_file);
    // No queue card belongs to the slot yet; the queue ignores updates sent to index -1.
    EXPECT_EQ(slot()._queue_idx, -1);
    EXPECT_FALSE(mapped(slot().progress_frame));
    EXPECT_FALSE(mapped(slot().result_frame));
}

TEST_F(FormatTest, PillClicksSwapThePanelsAboveThePlatformLine) {
    click(slot().audio_type_btn->path());
    EXPECT_FALSE(mapped(slot().video_quality_frame));
    EXPECT_TRUE(mapped(slot().audio_quality_frame));
    EXPECT_TRUE(slot().audio_type_btn->_active());
    EXPECT_FALSE(slot().video_type_btn->_active());
    // The shown panel sits just before the platform line in the card's packing order.
    const auto order = interp.call_list(
        {"pack", "slaves", interp.call({"winfo", "parent", slot().platform_label})});
    const auto line = std::find(order.begin(), order.end(), slot().platform_label);
    // Makes sure there is a neighbour before the label; stepping back from the first element would
    // be invalid.
    ASSERT_NE(line, order.begin());
    EXPECT_EQ(*(line - 1), slot().audio_quality_frame);
    EXPECT_EQ(screen->_build_format_spec(slot()),
              (core::FormatSpec{"audio", "mp3", "192", "MP3 192 kbps"}));

    click(slot().wav_btn->path());
    EXPECT_TRUE(slot().wav_btn->_active());
    EXPECT_FALSE(slot().mp3_btn->_active());
    // WAV locks the bitrate box but leaves its text, so returning to MP3 brings back 192 kbps
    // without a new choice.
    EXPECT_EQ(cget(slot().bitrate_combo, "-state"), "disabled");
    EXPECT_EQ(interp.call({slot().bitrate_combo, "get"}), "192 kbps");

    // Video and back: the audio choice is as it was left.
    click(slot().video_type_btn->path());
    EXPECT_TRUE(mapped(slot().video_quality_frame));
    EXPECT_EQ(screen->_build_format_spec(slot()).type, "video");
    click(slot().audio_type_btn->path());
    EXPECT_TRUE(slot().wav_btn->_active());
    EXPECT_EQ(cget(slot().bitrate_combo, "-state"), "disabled");

    click(slot().mp3_btn->path());
    EXPECT_EQ(cget(slot().bitrate_combo, "-state"), "readonly");
    EXPECT_EQ(interp.call({slot().bitrate_combo, "get"}), "192 kbps");
}

// The pills follow the variable and not only their own clicks. Nothing is pumped in between, so
// the reaction has to happen during the write.
TEST_F(FormatTest, WritingTheAudioVariableFromCodeUpdatesThePills) {
    slot().audio_format_var->set("wav");
    EXPECT_TRUE(slot().wav_btn->_active());
    EXPECT_EQ(cget(slot().bitrate_combo, "-state"), "disabled");
}

}  // namespace
}  // namespace tarvelo::gui::testing
