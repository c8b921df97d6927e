/*
 * Checks the ffmpeg argument lists for screen, sound and webcam recordings and for joining a video
 * with a sound file. No ffmpeg runs here: each builder's result is compared item by item with an
 * expected list joined from shared pieces. Order matters, because ffmpeg applies options to the
 * input or output that follows them. Regions are clipped to the screen and sizes made even before
 * they reach the command, and files go in as absolute paths behind "file:".
 */
#include "core/recorder/capture_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvelo::core {
namespace {

using Args = std::vector<std::string>;

// Display name, width and height; the expected sizes below are worked out from these numbers.
const CaptureScreen SCREEN{":99", 1920, 1080};
// Without the "file:" prefix ffmpeg could take the part of a name before a colon as a protocol.
const std::string OUT = "file:/rec/out.mp4";

// The values go in unchecked, so a test can ask for negative, odd or oversized regions and leave
// the clipping to the builder.
CaptureSource region(int x, int y, int w, int h) {
    CaptureSource source;
    source.mode = "region";
    source.x = x;
    source.y = y;
    source.w = w;
    source.h = h;
    return source;
}

// The title is set with or without an id. No expected command contains it, so only the id can
// select a window.
CaptureSource window(std::optional<std::uint64_t> id) {
    CaptureSource source;
    source.mode = "window";
    source.title = "Editor";
    source.window_id = id;
    return source;
}

// Joins the pieces in the order given, which keeps expected commands readable without hiding their
// order.
Args concat(std::initializer_list<Args> parts) {
    Args all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Must stay above CAPTURE_HEAD, which copies it while the file's constants are set up. The mux
// commands use it alone, without a progress pipe.
const Args HEAD = {"ffmpeg", "-y", "-hide_banner", "-loglevel", "error"};
// Captures report their progress to RecordingTask.
const Args CAPTURE_HEAD = concat({HEAD, {"-progress", "pipe:1"}});
// The encoder options for "high" quality, which is also what a recording gets when no quality is
// set.
const Args X264_HIGH = {"-c:v", "libx264", "-preset",  "ultrafast",
                        "-crf", "18",      "-pix_fmt", "yuv420p"};

TEST(CaptureCommandsTest, ScreenDefaultsRecordTheWholeScreenAtHighQuality) {
    // Only the screen is given, so this pins the defaults: 30 frames a second, high quality, the
    // whole screen and no sound.
    EXPECT_EQ(build_screen_record_cmd("ffmpeg", "/rec/out.mp4", {.screen = SCREEN}),
              concat({CAPTURE_HEAD,
                      {"-f", "x11grab", "-framerate", "30", "-fpsprobesize", "0", "-video_size",
                       "1920x1080", "-i", ":99", "-c:v", "libx264", "-preset", "ultrafast", "-crf",
                       "18", "-pix_fmt", "yuv420p", OUT}}));
}

TEST(CaptureCommandsTest, QualityPicksTheRateFactorAndUnknownKeysCountAsHigh) {
    // Keys are compared exactly, so "Low" with a capital is unknown and gets 18, not 30. A smaller
    // factor means better quality and larger files.
    const std::pair<std::string, std::string> cases[] = {{"low", "30"},  {"medium", "23"},
                                                         {"high", "18"}, {"ultra", "18"},
                                                         {"", "18"},     {"Low", "18"}};
    for (const auto& [quality, crf] : cases) {
        SCOPED_TRACE(quality);
        const Args cmd = build_screen_record_cmd("ffmpeg", "/rec/out.mp4",
                                                 {.quality = quality, .screen = SCREEN});
        const auto at = std::find(cmd.begin(), cmd.end(), "-crf");
        // The next check reads the item after "-crf", which is only valid if the option was found.
        ASSERT_NE(at, cmd.end());
        EXPECT_EQ(*(at + 1), crf);
    }
}

TEST(CaptureCommandsTest, SourcesBecomeGrabberInputsWithEvenSizesOnTheScreen) {
    // `name` only labels a failure; an empty `source` asks for the whole screen.
    struct Case {
        const char* name;
        std::optional<CaptureSource> source;
        CaptureScreen screen;
        Args grab;  // after "-framerate 25 -fpsprobesize 0"
    };
    // Both start from a region that would be accepted, so that the changed mode or the missing
    // height alone explains the fall back to the whole screen.
    CaptureSource capital = region(10, 20, 640, 480);
    capital.mode = "Region";
    CaptureSource lacks_h = region(10, 20, 640, 480);
    lacks_h.h.reset();
    // A region is clipped first and made even afterwards. From x -50 and y -31 with 200x100,
    // 150x69 remain on the screen, which becomes 150x68 at 0,0. From 1801,1001 there are 119x79
    // left, hence 118x78. If nothing usable remains, as with a width of 1, the whole screen is
    // taken. On a screen of unknown size only the left and top edges can clip: -5 + 101 leaves 96,
    // and the height 51 becomes 50. Window ids are written in decimal, 0x1e00007 as 31457287.
    const Case cases[] = {
        {"no source", std::nullopt, SCREEN, {"-video_size", "1920x1080", "-i", ":99"}},
        {"empty source", CaptureSource{}, SCREEN, {"-video_size", "1920x1080", "-i", ":99"}},
        {"odd screen",
         std::nullopt,
         {":1.0", 1365, 767},
         {"-video_size", "1364x766", "-i", ":1.0"}},
        {"unknown screen size", std::nullopt, {":99", 0, 0}, {"-i", ":99"}},
        {"window by id", window(0x1e00007), SCREEN, {"-window_id", "31457287", "-i", ":99"}},
        {"window without id",
         window(std::nullopt),
         SCREEN,
         {"-video_size", "1920x1080", "-i", ":99"}},
        {"even region",
         region(10, 20, 640, 480),
         SCREEN,
         {"-video_size", "640x480", "-i", ":99+10,20"}},
        {"odd region",
         region(10, 20, 641, 481),
         SCREEN,
         {"-video_size", "640x480", "-i", ":99+10,20"}},
        {"region over the top left",
         region(-50, -31, 200, 100),
         SCREEN,
         {"-video_size", "150x68", "-i", ":99+0,0"}},
        {"region over the bottom right",
         region(1801, 1001, 300, 200),
         SCREEN,
         {"-video_size", "118x78", "-i", ":99+1801,1001"}},
        {"region larger than the screen",
         region(-10, -10, 5000, 5000),
         SCREEN,
         {"-video_size", "1920x1080", "-i", ":99+0,0"}},
        {"region off the screen",
         region(2000, 100, 300, 200),
         SCREEN,
         {"-video_size", "1920x1080", "-i", ":99"}},
        {"region one pixel wide",
         region(10, 10, 1, 300),
         SCREEN,
         {"-video_size", "1920x1080", "-i", ":99"}},
        {"region of negative size",
         region(100, 100, -40, 30),
         SCREEN,
         {"-video_size", "1920x1080", "-i", ":99"}},
        {"region on an unknown screen",
         region(-5, 7, 101, 51),
         {":99", 0, 0},
         {"-video_size", "96x50", "-i", ":99+0,7"}},
        {"region lacking h", lacks_h, SCREEN, {"-video_size", "1920x1080", "-i", ":99"}},
        {"mode spelled with a capital", capital, SCREEN, {"-video_size", "1920x1080", "-i", ":99"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This calls the input builder alone, so a window's crop filter and the encoder options do
        // not show up here.
        EXPECT_EQ(x11grab_input_args(25, c.source, c.screen),
                  concat({{"-f", "x11grab", "-framerate", "25", "-fpsprobesize", "0"}, c.grab}));
    }
}

TEST(CaptureCommandsTest, WindowCaptureCropsToEvenAfterTheInputs) {
    // The command holds no size for a window, so ffmpeg itself must make it even: a width of 641
    // gives trunc(320.5) * 2 = 640. The yuv420p encoding needs even sizes. As an output option the
    // filter has to come after the last input.
    const Args cmd = build_screen_record_cmd("ffmpeg", "/rec/out.mp4",
                                             {.fps = 15, .source = window(77), .screen = SCREEN});
    EXPECT_EQ(cmd, concat({CAPTURE_HEAD,
                           {"-f", "x11grab", "-framerate", "15", "-fpsprobesize", "0"},
                           {"-window_id", "77", "-i", ":99"},
                           {"-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2"},
                           X264_HIGH,
                           {OUT}}));
}

TEST(CaptureCommandsTest, ScreenSoundIsItsOwnInputEncodedAsAac) {
    const CaptureDevice mic{"Monitor of Null Output", "pulse", "testsink.monitor"};
    const Args with_sound = build_screen_record_cmd(
        "ffmpeg", "/rec/out.mp4",
        {.audio_device = mic, .source = region(0, 0, 320, 240), .screen = SCREEN});
    // The sound input follows the grabber input, and its codec options follow those of the video.
    // A region at the corner still writes its offset "+0,0".
    EXPECT_EQ(with_sound, concat({CAPTURE_HEAD,
                                  {"-f", "x11grab", "-framerate", "30", "-fpsprobesize", "0"},
                                  {"-video_size", "320x240", "-i", ":99+0,0"},
                                  {"-f", "pulse", "-i", "testsink.monitor"},
                                  X264_HIGH,
                                  {"-c:a", "aac", "-b:a", "160k", OUT}}));

    const Args silent = build_screen_record_cmd("ffmpeg", "/rec/out.mp4", {.screen = SCREEN});
    // No device at all and a device with empty fields both mean silence, and must give the same
    // command as leaving the option out.
    for (const auto& no_sound : {std::optional<CaptureDevice>{}, std::optional{CaptureDevice{}}}) {
        EXPECT_EQ(build_screen_record_cmd("ffmpeg", "/rec/out.mp4",
                                          {.audio_device = no_sound, .screen = SCREEN}),
                  silent);
    }
}

TEST(CaptureCommandsTest, AudioCodecsGiveTheirOptionsAndUnknownOnesMp3) {
    const CaptureDevice mic{"Built-in Audio", "alsa", "plughw:1,0"};
    // The bit rate of 320 is dropped for wav, because plain PCM has no rate to choose. "flac" is
    // not among the known codecs and is recorded as mp3.
    const std::pair<std::string, Args> cases[] = {
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "320k"}},
        {"aac", {"-c:a", "aac", "-b:a", "320k"}},
        {"wav", {"-c:a", "pcm_s16le"}},
        {"flac", {"-c:a", "libmp3lame", "-b:a", "320k"}},
    };
    for (const auto& [codec, codec_args] : cases) {
        SCOPED_TRACE(codec);
        EXPECT_EQ(
            build_audio_record_cmd("ffmpeg", "/rec/a.mp3", mic, {.codec = codec, .bitrate = 320}),
            concat({CAPTURE_HEAD,
                    {"-f", "alsa", "-i", "plughw:1,0"},
                    codec_args,
                    {"file:/rec/a.mp3"}}));
    }
    // Without options the sound is mp3 at 192k.
    EXPECT_EQ(build_audio_record_cmd("ffmpeg", "/rec/a.mp3", mic),
              concat({CAPTURE_HEAD,
                      {"-f", "alsa", "-i", "plughw:1,0", "-c:a", "libmp3lame", "-b:a", "192k",
                       "file:/rec/a.mp3"}}));
    // The extension is not always the codec's name: aac goes into an m4a file.
    EXPECT_EQ(AUDIO_CODEC_EXT().at("aac"), "m4a");
    EXPECT_EQ(AUDIO_CODEC_EXT().at("mp3"), "mp3");
    EXPECT_EQ(AUDIO_CODEC_EXT().at("wav"), "wav");
}

TEST(CaptureCommandsTest, WebcamTakesTheCameraAndItsOwnSoundInput) {
    const CaptureDevice camera{"Integrated Camera", "v4l2", "/dev/video2"};
    const CaptureDevice mic{"Mic", "pulse", "alsa_input.usb"};
    // Size and rate stand before "-i", since they ask the camera for a mode; behind it they would
    // apply to the output. Unlike the screen commands, this one sets no "-crf".
    EXPECT_EQ(build_webcam_record_cmd("ffmpeg", "/rec/w.mp4", camera),
              concat({CAPTURE_HEAD,
                      {"-f", "v4l2", "-video_size", "1280x720", "-framerate", "30", "-i",
                       "/dev/video2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                       "yuv420p", "file:/rec/w.mp4"}}));
    // The microphone becomes a second input after the camera, and only then do the "-c:a" and
    // "-b:a" options appear.
    EXPECT_EQ(build_webcam_record_cmd("ffmpeg", "/rec/w.mp4", camera,
                                      {.audio_device = mic, .resolution = "640x480", .fps = 15}),
              concat({CAPTURE_HEAD,
                      {"-f",
                       "v4l2",
                       "-video_size",
                       "640x480",
                       "-framerate",
                       "15",
                       "-i",
                       "/dev/video2",
                       "-f",
                       "pulse",
                       "-i",
                       "alsa_input.usb",
                       "-c:v",
                       "libx264",
                       "-preset",
                       "ultrafast",
                       "-pix_fmt",
                       "yuv420p",
                       "-c:a",
                       "aac",
                       "-b:a",
                       "160k",
                       "file:/rec/w.mp4"}}));
}

TEST(CaptureCommandsTest, MuxCopiesTheVideoAndEndsWithTheShorterInput) {
    // The video stream is copied without encoding it again; only the sound is encoded. With no
    // delay given, the command has no "-af" filter at all.
    EXPECT_EQ(build_mux_cmd("ffmpeg", "/rec/v.mp4", "/rec/a.m4a", "/rec/out.mp4"),
              concat({HEAD,
                      {"-i", "file:/rec/v.mp4", "-i", "file:/rec/a.m4a", "-c:v", "copy", "-c:a",
                       "aac", "-b:a", "160k", "-shortest", "file:/rec/out.mp4"}}));
    // A sound that began late is delayed on every channel.
    EXPECT_EQ(build_mux_cmd("ffmpeg", "/rec/v.mp4", "/rec/a.m4a", "/rec/out.mp4",
                            std::chrono::milliseconds(250)),
              concat({HEAD,
                      {"-i", "file:/rec/v.mp4", "-i", "file:/rec/a.m4a", "-c:v", "copy", "-af",
                       "adelay=250:all=1", "-c:a", "aac", "-b:a", "160k", "-shortest",
                       "file:/rec/out.mp4"}}));
}

TEST(CaptureCommandsTest, FilesAndLabelsNeverReachTheOptionParser) {
    // Relative file names are made absolute against the current folder, so the expected paths have
    // to be built from it too.
    const auto cwd = std::filesystem::current_path();
    // A label is only shown; an input or a file name is always one item after its option.
    const CaptureDevice sneaky{"-f lavfi -i sine", "pulse", "-evil.monitor"};
    // The label, though it looks like options, appears nowhere in the command. The input name with
    // its leading dash follows "-i" as a single item, and the output "-i.mp3" no longer begins
    // with a dash once prefix and folder stand before it.
    const Args cmd = build_audio_record_cmd("ffmpeg", "-i.mp3", sneaky);
    EXPECT_EQ(cmd, concat({CAPTURE_HEAD,
                           {"-f", "pulse", "-i", "-evil.monitor", "-c:a", "libmp3lame", "-b:a",
                            "192k", "file:" + (cwd / "-i.mp3").string()}}));
    // "rec/.." cancels out, and the colon in "a:b.mp4" does no harm behind the "file:" prefix.
    EXPECT_EQ(ffmpeg_file_arg("rec/../a:b.mp4"), "file:" + (cwd / "a:b.mp4").string());
}

}  // namespace
}  // namespace tarvelo::core
