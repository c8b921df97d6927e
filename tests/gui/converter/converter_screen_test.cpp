/*
 * Drives a ConverterScreen built in the test window: a test picks a file through a scripted dialog
 * or writes its path directly, starts the conversion, and pumps the Tk loop until the screen
 * reports that it has ended. Results are read from the screen's text variables, the recorded
 * status pair and the files left in the download folder. Most runs use generated clips and the
 * installed tools; the closing test puts a script in place of ffmpeg, and the stale-probe test one
 * in front of ffprobe. Checks placed directly after a start, with no pumping in between, require
 * the screen to change its state before that call returns.
 */
#include "gui/converter/converter_screen.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/media/clips.h"
#include "gui/downloader/downloader_fixture.h"

namespace tarvelo::gui::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::tarvelo::testing::make_clip;
using ::tarvelo::testing::probe_facts;
using ::tarvelo::testing::streams_of;

class ConverterTest : public ScreenTest {
  protected:
    // The base has already created `.w`. The write hook goes in last, so `shown` holds nothing
    // from the building of the screen.
    ConverterTest() {
        screen = std::make_unique<ConverterScreen>(host);
        section = screen->build(".w");
        interp.call({"pack", section, "-fill", "both", "-expand", 1});
        tk::pump_idle(interp);
        // Every text the label shows, in order.
        screen->_conv_progress_var->on_write(
            [this] { shown.push_back(screen->_conv_progress_var->get()); });
    }
    // Members die in reverse order, so `shown` would go before `screen`. Resetting here keeps the
    // vector alive while the screen shuts down, since its progress hook writes there.
    ~ConverterTest() override { screen.reset(); }

    fs::path downloads() { return home / "Downloads" / "TarveloPro"; }
    // The answer is queued before the selection asks for it. Waiting for zero running probes means
    // the duration and size texts are settled on return. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    void choose(const fs::path& file) {
        dialogs.answer_open_file(file.string());
        screen->_conv_select_file();
        ASSERT_TRUE(pump_until([&] { return screen->probes_running() == 0; }));
    }
    // Runs the option update explicitly after writing the variable, so a call with the mode
    // already in force still refreshes the format choice.
    void set_mode(const std::string& mode) {
        screen->_conv_mode->set(mode);
        screen->_conv_update_format_options();
    }
    // A start that is refused also satisfies the wait at once, so returning says nothing about
    // success and callers check the texts themselves. An encode may outlast the default deadline,
    // hence the 60 seconds.
    void convert_and_wait() {
        screen->_conv_start();
        ASSERT_TRUE(pump_until([&] { return !screen->_conv_converting(); }, 60s));
    }
    std::string progress() { return screen->_conv_progress_var->get(); }
    // Takes the numbers out of the recorded texts: "Convirtiendo... 40%" gives 40, since stoi
    // stops at the percent sign. The plain "Convirtiendo..." lacks the prefix's trailing blank and
    // is skipped.
    std::vector<int> percents() {
        std::vector<int> found;
        const std::string prefix = "Convirtiendo... ";
        for (const auto& text : shown) {
            if (text.starts_with(prefix) && text.ends_with("%")) {
                found.push_back(std::stoi(text.substr(prefix.size())));
            }
        }
        return found;
    }

    std::unique_ptr<ConverterScreen> screen;
    std::string section;
    // Grows with each write to the progress variable and is not cleared between conversions, so a
    // second run in one test appends to the first.
    std::vector<std::string> shown;
};

TEST_F(ConverterTest, StartsInVideoModeWithTheInitialChoices) {
    EXPECT_EQ(screen->_conv_mode->get(), "video");
    EXPECT_EQ(screen->_conv_format_var->get(), "mp4");
    EXPECT_EQ(interp.call_list({screen->_conv_format_combo, "cget", "-values"}),
              (std::vector<std::string>{"mp4", "avi", "mkv", "mov", "webm"}));
    EXPECT_EQ(screen->_conv_res_var->get(), "Mantener original");
    EXPECT_EQ(cget(screen->_conv_res_combo, "-state"), "readonly");
    EXPECT_EQ(screen->_conv_br_var->get(), "192");
    EXPECT_EQ(screen->_conv_out_dir->get(), downloads().string());
    EXPECT_EQ(screen->_conv_file_var->get(), "Ningún archivo seleccionado");
    EXPECT_EQ(screen->_conv_info_var->get(), "");
    EXPECT_EQ(progress(), "");
    EXPECT_FALSE(mapped(screen->_conv_action.bar));
    EXPECT_EQ(screen->busy(), std::nullopt);
}

// Size and format behave differently: the size stays in its variable while its box is disabled,
// whereas the format goes back to the mode's first entry.
TEST_F(ConverterTest, ModesSwapTheFormatsAndKeepTheChosenSize) {
    screen->_conv_res_var->set("1280x720");
    set_mode("audio");
    EXPECT_EQ(screen->_conv_format_var->get(), "mp3");
    EXPECT_EQ(interp.call_list({screen->_conv_format_combo, "cget", "-values"}),
              (std::vector<std::string>{"mp3", "wav", "aac", "ogg", "flac"}));
    EXPECT_EQ(cget(screen->_conv_res_combo, "-state"), "disabled");
    EXPECT_EQ(cget(screen->_conv_br_combo, "-state"), "readonly");
    set_mode("video");
    EXPECT_EQ(screen->_conv_format_var->get(), "mp4");
    EXPECT_EQ(cget(screen->_conv_res_combo, "-state"), "readonly");
    EXPECT_EQ(screen->_conv_res_var->get(), "1280x720");
    // "mkv" is valid for video, yet refreshing the same mode returns to "mp4": the update resets
    // the choice even when the mode has not changed.
    screen->_conv_format_var->set("mkv");
    set_mode("video");
    EXPECT_EQ(screen->_conv_format_var->get(), "mp4");
}

// Covers both ways of having no input: nothing was chosen, or the chosen file has vanished since.
// The second needs a look at the disk when the conversion starts, because the earlier probe
// succeeded.
TEST_F(ConverterTest, WithoutAFileNothingStarts) {
    screen->_conv_start();
    EXPECT_EQ(progress(), "Ningún archivo seleccionado");
    EXPECT_FALSE(screen->_conv_converting());
    EXPECT_FALSE(mapped(screen->_conv_action.bar));

    const fs::path clip = home / "gone.mp4";
    make_clip(clip);
    choose(clip);
    fs::remove(clip);
    screen->_conv_start();
    EXPECT_EQ(progress(), "Ningún archivo seleccionado");
    EXPECT_FALSE(screen->_conv_converting());
}

TEST_F(ConverterTest, AClipConvertsWithRisingPercentsAndAFreeName) {
    // The blank and the accented letters have to survive the trip through the dialog, the tools'
    // arguments, the label and the output name.
    const fs::path clip = home / "vídeo ñ.mkv";
    make_clip(clip, {.seconds = 2, .width = 160, .height = 120});
    choose(clip);
    EXPECT_EQ(screen->_conv_file_var->get(), "vídeo ñ.mkv");
    // The clip is so small that its size rounds to 0.0 MB.
    EXPECT_TRUE(screen->_conv_info_var->get().starts_with("Duración: 0:02  |  Tamaño: 0.0 MB"))
        << screen->_conv_info_var->get();
    EXPECT_TRUE(screen->_conv_info_var->get().ends_with("  |  160x120"));
    EXPECT_NEAR(screen->_conv_duration_total, 2.0, 0.1);

    // The source is 160x120, so an output of 640x360 can only come from this choice; it differs in
    // shape as well as in scale.
    screen->_conv_res_var->set("640x360");
    screen->_conv_start();
    // Nothing has been pumped since the start, so the busy state must be set within _conv_start
    // itself.
    EXPECT_EQ(screen->busy(), "conversion");
    EXPECT_TRUE(mapped(screen->_conv_action.bar));
    EXPECT_EQ(cget(screen->_conv_action.bar, "-mode"), "determinate");
    EXPECT_EQ(cget(screen->_conv_action.button->path(), "-state"), "disabled");
    screen->_conv_start();  // a second press while it runs starts nothing
    ASSERT_TRUE(pump_until([&] { return !screen->_conv_converting(); }, 60s));

    EXPECT_EQ(progress(), "Conversión completada.");
    EXPECT_EQ(status, (std::pair<std::string, std::string>{"Conversión completada.", "success"}));
    // Read before the second conversion below, whose percents would follow this run's 100 and
    // spoil the sorted check.
    const auto steps = percents();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), 0);
    EXPECT_EQ(steps.back(), 100);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_FALSE(mapped(screen->_conv_action.bar));
    EXPECT_EQ(cget(screen->_conv_action.button->path(), "-state"), "normal");
    const fs::path output = downloads() / "vídeo ñ_converted.mp4";
    const auto facts = probe_facts(output);
    const auto video = streams_of(facts, "video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].width, 640);
    EXPECT_EQ(video[0].height, 360);

    // The first output still occupies "_converted.mp4", so the second run has to take the suffix
    // "_1" and leave the earlier file in place.
    convert_and_wait();
    EXPECT_EQ(::tarvelo::testing::names_in(downloads()),
              (std::vector<std::string>{"vídeo ñ_converted.mp4", "vídeo ñ_converted_1.mp4"}));
    // The opener runs as a process of its own and counts only once its record is complete, hence
    // the wait.
    EXPECT_TRUE(pump_until([&] { return !opened_calls().empty(); }));
}

TEST_F(ConverterTest, AnUnknownLengthAnimatesUntilFfmpegTellsIt) {
    const fs::path clip = home / "clip.mp4";
    make_clip(clip);
    screen->_conv_file_path = clip;  // chosen, its probe not back yet
    // The mode goes first because set_mode refreshes the format choice and could overwrite a "wav"
    // written earlier.
    set_mode("extract");
    screen->_conv_format_var->set("wav");
    screen->_conv_start();
    EXPECT_EQ(progress(), "Convirtiendo...");
    EXPECT_EQ(cget(screen->_conv_action.bar, "-mode"), "indeterminate");
    ASSERT_TRUE(pump_until([&] { return !screen->_conv_converting(); }, 60s));
    EXPECT_EQ(progress(), "Conversión completada.");
    // The run began without a percentage, so a final 100 shows that the length became known while
    // it was running.
    EXPECT_EQ(percents().back(), 100);
    EXPECT_EQ(::tarvelo::testing::names_in(downloads()),
              (std::vector<std::string>{"clip_converted.wav"}));
}

// The input exists, so the start is accepted and the failure comes from ffmpeg reading text as
// video. The progress line carries the tool's own message, while the status line has only the
// short form.
TEST_F(ConverterTest, AFailedConversionShowsFfmpegsWordsAndLeavesNoFile) {
    const fs::path clip = home / "broken.mp4";
    testkit::write_file(clip, "this is no video\n");
    screen->_conv_file_path = clip;
    convert_and_wait();
    EXPECT_TRUE(progress().starts_with("Error en la conversión: ")) << progress();
    EXPECT_NE(progress().find("Invalid data"), std::string::npos) << progress();
    EXPECT_EQ(status, (std::pair<std::string, std::string>{"Error en la conversión", "error"}));
    EXPECT_TRUE(::tarvelo::testing::names_in(downloads()).empty());
    EXPECT_FALSE(mapped(screen->_conv_action.bar));
}

// The clip itself is good, which leaves the folder as the only cause of the error. There is no
// wait before the checks: the refusal has to happen inside _conv_start.
TEST_F(ConverterTest, AMissingOutputFolderIsAnErrorBeforeAnythingRuns) {
    const fs::path clip = home / "clip.mp4";
    make_clip(clip);
    screen->_conv_file_path = clip;
    screen->_conv_out_dir->set((home / "no such folder").string());
    screen->_conv_start();
    EXPECT_TRUE(progress().starts_with("Error en la conversión: ")) << progress();
    EXPECT_FALSE(screen->_conv_converting());
    EXPECT_FALSE(mapped(screen->_conv_action.bar));
}

TEST_F(ConverterTest, ClosingDuringARunEndsFfmpegAndRemovesThePartialFile) {
    // Meeting point with the script, which learns of the folder through FAKE_FFMPEG_DIR: the test
    // leaves a `mode` file there and waits for a `pid` file.
    testkit::TempDir fake_ffmpeg{"tarvelo-fake-ffmpeg"};
    testkit::write_file(fake_ffmpeg / "mode", "hang");
    testkit::ScopedEnv env("FAKE_FFMPEG_DIR", fake_ffmpeg.path().string());
    fs::create_symlink(TARVELO_TEST_SOURCE_DIR "/fakes/fake_ffmpeg.sh",
                       home / "data" / "TarveloPro" / "tools" / "ffmpeg");
    const fs::path clip = home / "clip.mp4";
    // The start needs a file that exists; its content plays no part here.
    testkit::write_file(clip, "anything");
    screen->_conv_file_path = clip;
    screen->_conv_start();
    // The pid file shows that the process is up, so the closing below hits a running conversion
    // and not one still being launched.
    ASSERT_TRUE(pump_until([&] { return fs::exists(fake_ffmpeg / "pid"); }));
    EXPECT_EQ(screen->busy(), "conversion");
    // Without an output file at this point, the empty folder at the end would prove nothing.
    EXPECT_FALSE(::tarvelo::testing::names_in(downloads()).empty());
    // The folder is checked right after these two calls with no pumping, so the partial file must
    // be gone by the time they return.
    screen->stop();
    screen.reset();
    EXPECT_TRUE(::tarvelo::testing::names_in(downloads()).empty());
}

// The fake ffprobe holds back its answer about any file named "slow..." until the test
// releases it, then answers as the real one does.
class StaleProbeTest : public ConverterTest {
  protected:
    StaleProbeTest() {
        const fs::path fake = home / "data" / "TarveloPro" / "tools" / "ffprobe";
        // The `for last` loop leaves the final argument, the media path, in $last. A path
        // containing "slow" polls every 0.02 seconds until the `release` file exists; then exec
        // hands the unchanged arguments to the installed ffprobe, so its output and exit code pass
        // straight through.
        testkit::write_file(fake,
                            "#!/bin/sh\n"
                            "for last; do :; done\n"
                            "case \"$last\" in *slow*)\n"
                            "  while [ ! -e \"" +
                                (home / "release").string() +
                                "\" ]; do sleep 0.02; done;;\n"
                                "esac\n"
                                "exec /usr/bin/ffprobe \"$@\"\n");
        // The script is written as an ordinary file and needs the execute bit before it can be run
        // as a tool.
        fs::permissions(fake, fs::perms::owner_all);
    }
};

TEST_F(StaleProbeTest, ASlowProbeOfAnEarlierFileChangesNothing) {
    const fs::path slow = home / "slow.mp4";
    const fs::path quick = home / "quick.mp4";
    // Length and size differ between the clips, so a late answer about the slow one would show up
    // in the info text and in the duration.
    make_clip(slow, {.seconds = 3, .width = 320, .height = 240});
    make_clip(quick, {.seconds = 1, .width = 160, .height = 120});
    // choose() does not fit here: it waits until no probe is running, and this one cannot end
    // before the release.
    dialogs.answer_open_file(slow.string());
    screen->_conv_select_file();
    dialogs.answer_open_file(quick.string());
    screen->_conv_select_file();
    // One probe left means that the quick file's answer is in while the slow one is still held
    // back.
    ASSERT_TRUE(pump_until([&] { return screen->probes_running() == 1; }));
    const std::string quick_info = screen->_conv_info_var->get();
    EXPECT_TRUE(quick_info.ends_with("160x120")) << quick_info;
    EXPECT_NEAR(screen->_conv_duration_total, 1.0, 0.1);

    // Lets the outdated answer arrive. The count falling to 0 shows it was handled, and the texts
    // must still describe quick.mp4.
    testkit::write_file(home / "release", "");
    ASSERT_TRUE(pump_until([&] { return screen->probes_running() == 0; }));
    EXPECT_EQ(screen->_conv_info_var->get(), quick_info);
    EXPECT_NEAR(screen->_conv_duration_total, 1.0, 0.1);
    EXPECT_EQ(screen->_conv_file_var->get(), "quick.mp4");
}

}  // namespace
}  // namespace tarvelo::gui::testing
