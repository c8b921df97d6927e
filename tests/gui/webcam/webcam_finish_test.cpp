// The finish of a frame-written recording: every mix of video, sound and join, the
// files it leaves and what the status line says.
#include <gmock/gmock.h>

#include "gui/webcam/webcam_fixture.h"

namespace tarvelo::gui::testing {
namespace {

using ::testing::ElementsAre;

// The state of the temporary video: a playable clip, a file of zero bytes with no frames counted,
// or no file at all together with an encoder error.
enum class Video { ok, empty, missing };
// Decides what the temporary sound file holds: real AAC, or plain text that ffmpeg cannot read,
// which makes the join fail. It has no effect in rows without a microphone.
enum class Join { ok, fails };

// One finish: the three inputs, then the status line and the files expected from them.
struct FinishRow {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    std::string name;
    Video video;
    AudioOutcome audio;
    Join join;
    std::string status;  // {name}: the final file's name
    std::string level;
    std::vector<std::string> streams;  // of the final file; empty: there is none
    std::vector<std::string> left;     // beside the final file, by suffix
};

// GoogleTest finds this through the row's namespace and prints the name in a failure; without it
// the row would be shown as raw bytes.
void PrintTo(const FinishRow& row, std::ostream* out) {
    *out << row.name;
}

const char* const SAVED = "Grabación guardada correctamente. {name}";
const char* const NO_SOUND = "Grabación guardada sin sonido: {name}";
const char* const NO_FRAMES =
    "Error al grabar: La cámara no entregó ninguna imagen; no se grabó nada.";
// The part after "Error al grabar: " must match the error text the test puts in the video outcome.
const char* const ENCODER_FAILED = "Error al grabar: Video encoder exited with code 1: broken";

class FinishTable : public WebcamTest, public ::testing::WithParamInterface<FinishRow> {
  protected:
    // A failed ASSERT here leaves only this helper. The test is marked as failed but runs on
    // without the file.
    static void ffmpeg(std::vector<std::string> args) {
        support::ChildOptions options;
        options.argv = {"ffmpeg", "-y", "-hide_banner", "-loglevel", "error"};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        ASSERT_TRUE(support::run(options).exit.succeeded());
    }
};

TEST_P(FinishTable, KeepsEveryUsablePartAndSaysWhatWasSaved) {
    const FinishRow& row = GetParam();
    // Creates the screen, which is null until then and is needed for the status line below.
    build();
    const std::filesystem::path final_path = recordings / "webcam_20260101_120000.mp4";
    // It also makes the error rows stricter: with no streams expected, the finish has to remove
    // this file too.
    testkit::write_file(final_path, "");  // the start's placeholder
    const bool with_audio = row.audio != AudioOutcome::none;
    const WebcamFiles files = webcam_files(final_path, with_audio);
    FrameVideoOutcome video;
    // Matches the clip made below, one second at 30 frames a second.
    video.frames = 30;
    video.seconds = 1;
    if (row.video == Video::ok) {
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=1", "-pix_fmt",
                "yuv420p", files.video_temp.string()});
    } else if (row.video == Video::empty) {
        testkit::write_file(files.video_temp, "");
        video.frames = 0;
    } else {
        // The frame count stays at 30 here, so the error alone has to mark the video as unusable.
        video.error = "Video encoder exited with code 1: broken";
    }
    // The sound file is written for a failed microphone as well, and in those rows it is readable.
    // The outcome, not the file, must keep it out of the result.
    if (with_audio) {
        if (row.join == Join::ok) {
            ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac",
                    files.audio_temp->string()});
        } else {
            testkit::write_file(*files.audio_temp, "not a sound file");
        }
    }

    // The two halves run one after the other on this thread: the first settles the files, the
    // second turns its result into the status line.
    const WebcamFinishResult result =
        finish_webcam_files(files, video, row.audio, MediaTools{}, std::chrono::seconds(30));
    screen->_on_webcam_finish_done(files, result);

    std::string expected = row.status;
    if (const auto at = expected.find("{name}"); at != std::string::npos) {
        // 6 is the length of "{name}". The error texts have no such mark and are compared as they
        // stand.
        expected.replace(at, 6, final_path.filename().string());
    }
    EXPECT_EQ(status, std::make_pair(expected, row.level));
    std::vector<std::string> left;
    for (const std::string& name : testkit::names_in(recordings)) {
        // Cuts the 26 characters of "webcam_20260101_120000.mp4" from each name, so the final file
        // becomes an empty string and the kept sound ".audiotmp.m4a". A name shorter than that
        // would make substr throw.
        left.push_back(name.substr(final_path.filename().string().size()));
    }
    std::vector<std::string> expected_left = row.left;
    if (!row.streams.empty()) {
        // The final file is expected exactly when the row lists streams; its suffix is the empty
        // string.
        expected_left.insert(expected_left.begin(), "");
        const auto streams = probe_streams(final_path);
        ASSERT_TRUE(streams);
        EXPECT_EQ(streams->kinds, row.streams);
    }
    // Compares the whole folder, so a forgotten temporary file fails the test as much as a lost
    // one.
    EXPECT_EQ(left, expected_left);
}

// With a usable video both temporary files are gone afterwards, even when the sound could not be
// joined or the microphone failed. Without one, the sound file is kept under its temporary name,
// also after a failed microphone, and the status is an error. Sound that was asked for but is not
// in the final file turns "success" into "warning"; a recording made without a microphone stays a
// success.
INSTANTIATE_TEST_SUITE_P(Rows, FinishTable,
                         ::testing::Values(FinishRow{"video_and_sound_joined",
                                                     Video::ok,
                                                     AudioOutcome::recorded,
                                                     Join::ok,
                                                     SAVED,
                                                     "success",
                                                     {"video", "audio"},
                                                     {}},
                                           FinishRow{"join_fails",
                                                     Video::ok,
                                                     AudioOutcome::recorded,
                                                     Join::fails,
                                                     NO_SOUND,
                                                     "warning",
                                                     {"video"},
                                                     {}},
                                           FinishRow{"microphone_failed",
                                                     Video::ok,
                                                     AudioOutcome::failed,
                                                     Join::ok,
                                                     NO_SOUND,
                                                     "warning",
                                                     {"video"},
                                                     {}},
                                           FinishRow{"no_microphone",
                                                     Video::ok,
                                                     AudioOutcome::none,
                                                     Join::ok,
                                                     SAVED,
                                                     "success",
                                                     {"video"},
                                                     {}},
                                           FinishRow{"no_frames_with_sound",
                                                     Video::empty,
                                                     AudioOutcome::recorded,
                                                     Join::ok,
                                                     NO_FRAMES,
                                                     "error",
                                                     {},
                                                     {".audiotmp.m4a"}},
                                           FinishRow{"no_frames_sound_failed",
                                                     Video::empty,
                                                     AudioOutcome::failed,
                                                     Join::ok,
                                                     NO_FRAMES,
                                                     "error",
                                                     {},
                                                     {".audiotmp.m4a"}},
                                           FinishRow{"no_frames_no_microphone",
                                                     Video::empty,
                                                     AudioOutcome::none,
                                                     Join::ok,
                                                     NO_FRAMES,
                                                     "error",
                                                     {},
                                                     {}},
                                           FinishRow{"encoder_failed_with_sound",
                                                     Video::missing,
                                                     AudioOutcome::recorded,
                                                     Join::ok,
                                                     ENCODER_FAILED,
                                                     "error",
                                                     {},
                                                     {".audiotmp.m4a"}},
                                           FinishRow{"encoder_failed_no_microphone",
                                                     Video::missing,
                                                     AudioOutcome::none,
                                                     Join::ok,
                                                     ENCODER_FAILED,
                                                     "error",
                                                     {},
                                                     {}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tarvelo::gui::testing
