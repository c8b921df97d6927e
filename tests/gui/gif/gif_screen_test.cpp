/*
 * Drives the screen that turns a video clip into a GIF, from its initial fields through refusals,
 * probing and a finished file to a failed run. The fixture builds and packs the screen; work that
 * goes on after a call returns is awaited by pumping events until the screen reports itself idle.
 * Results are read from the screen's variables, the status pair and the download folder.
 */
#include "gui/gif/gif_screen.h"

#include <filesystem>
#include <string>
#include <vector>

#include "core/media/clips.h"
#include "gui/downloader/downloader_fixture.h"
#include "support/text.h"

namespace tarvelo::gui::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::tarvelo::testing::make_clip;

class GifTest : public ScreenTest {
  protected:
    GifTest() {
        screen = std::make_unique<GifScreen>(host);
        section = screen->build(".w");
        interp.call({"pack", section, "-fill", "both", "-expand", 1});
        tk::pump_idle(interp);
    }
    ~GifTest() override { screen.reset(); }

    fs::path downloads() { return home / "Downloads" / "TarveloPro"; }
    // The dialog's answer is queued before the selection, which asks for it. Returns once no probe
    // is running, so the fields can be read straight afterwards.
    void choose(const fs::path& file) {
        dialogs.answer_open_file(file.string());
        screen->_gif_select_file();
        ASSERT_TRUE(pump_until([&] { return screen->probes_running() == 0; }));
    }
    void generate_and_wait() {
        screen->_gif_start_generate();
        // A failed ASSERT in a helper leaves the helper only; the calling test goes on.
        ASSERT_TRUE(pump_until([&] { return !screen->_gif_generating(); }, 60s));
    }
    std::string progress() { return screen->_gif_progress_var->get(); }

    std::unique_ptr<GifScreen> screen;
    std::string section;
};

TEST_F(GifTest, StartsWithTheInitialFields) {
    EXPECT_EQ(screen->_gif_file_var->get(), "Ningún video seleccionado");
    EXPECT_EQ(screen->_gif_info_var->get(), "");
    EXPECT_EQ(screen->_gif_start->get(), "0");
    EXPECT_EQ(screen->_gif_end->get(), "5");
    EXPECT_EQ(screen->_gif_fps->get(), "12");
    EXPECT_EQ(screen->_gif_width->get(), "480");
    EXPECT_EQ(screen->_gif_out_dir->get(), downloads().string());
    EXPECT_EQ(progress(), "");
    EXPECT_FALSE(mapped(screen->_gif_action.bar));
    EXPECT_EQ(screen->busy(), std::nullopt);
}

TEST_F(GifTest, RefusalsComeInOrderOnTheLabelOnly) {
    screen->_gif_start->set("abc");
    screen->_gif_start_generate();
    // The start time is bad as well, so this shows that the missing video is reported first.
    EXPECT_EQ(progress(), "Ningún video seleccionado");

    const fs::path clip = home / "clip.mp4";
    make_clip(clip);
    // Set directly, without a probe, so nothing but the test writes the time fields.
    screen->_gif_file_path = clip;
    struct Case {
        const char* start;
        const char* end;
        const char* shown;
    };
    // Decimal commas, nan, negative times and exponents are refused; 1e3 would otherwise be a
    // valid end after 0. Equal times are refused too, as the end must be strictly later.
    const Case cases[] = {
        {"1,5", "3", "Invalid parameters"},          {"nan", "3", "Invalid parameters"},
        {"-1", "3", "Invalid parameters"},           {"0", "1e3", "Invalid parameters"},
        {"5", "5", "End time must be > start time"}, {"5", "4", "End time must be > start time"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.start) + " / " + row.end);
        screen->_gif_start->set(row.start);
        screen->_gif_end->set(row.end);
        screen->_gif_start_generate();
        EXPECT_EQ(progress(), row.shown);
        EXPECT_FALSE(screen->_gif_generating());
    }
    EXPECT_EQ(status, (std::pair<std::string, std::string>{}));
    EXPECT_TRUE(::tarvelo::testing::names_in(downloads()).empty());
}

TEST_F(GifTest, AProbeFillsTheInfoAndTheEnd) {
    const fs::path clip = home / "corto ñ.mp4";
    make_clip(clip, {.seconds = 1.3, .width = 160, .height = 120});
    choose(clip);
    EXPECT_EQ(screen->_gif_file_var->get(), "corto ñ.mp4");
    // 1.3 seconds shows as 0:01 in whole seconds, while the end field keeps the fraction.
    EXPECT_EQ(screen->_gif_info_var->get(), "Duración: 0:01  |  160x120");
    EXPECT_EQ(screen->_gif_end->get(), "1.3");

    testkit::write_file(home / "bad.mp4", "no video");
    choose(home / "bad.mp4");
    // A failed probe clears the old clip's details but leaves the end time as it was.
    EXPECT_EQ(screen->_gif_info_var->get(), "");
    EXPECT_EQ(screen->_gif_end->get(), "1.3");
}

TEST_F(GifTest, AGifIsMadeBesideOthersAndItsSizeShown) {
    const fs::path clip = home / "my.clip.mp4";
    make_clip(clip, {.seconds = 1, .width = 160, .height = 120});
    // Takes the first-choice name, so the new file must become my.clip_1.gif. Only the last
    // extension is dropped from the clip's name.
    testkit::write_file(downloads() / "my.clip.gif", "someone else's");
    screen->_gif_file_path = clip;
    screen->_gif_start->set("0");
    screen->_gif_end->set("1");
    screen->_gif_width->set("320");
    screen->_gif_start_generate();
    // Checked before events are pumped, so this is the state the start call itself leaves.
    EXPECT_EQ(progress(), "Generando GIF...");
    EXPECT_EQ(screen->busy(), "GIF");
    EXPECT_TRUE(mapped(screen->_gif_action.bar));
    ASSERT_TRUE(pump_until([&] { return !screen->_gif_generating(); }, 60s));

    const fs::path gif = downloads() / "my.clip_1.gif";
    const double megabytes = static_cast<double>(fs::file_size(gif)) / 1048576.0;
    EXPECT_EQ(progress(),
              "GIF generado correctamente. (" + support::one_decimal(megabytes) + " MB)");
    EXPECT_EQ(status,
              (std::pair<std::string, std::string>{"GIF generado correctamente.", "success"}));
    EXPECT_EQ(::tarvelo::testing::names_in(downloads()),
              (std::vector<std::string>{"my.clip.gif", "my.clip_1.gif"}));
    EXPECT_EQ(testkit::read_file(downloads() / "my.clip.gif"), "someone else's");
    const auto video =
        ::tarvelo::testing::streams_of(::tarvelo::testing::probe_facts(gif), "video");
    ASSERT_EQ(video.size(), 1u);
    // The requested width holds even though it is twice the clip's 160.
    EXPECT_EQ(video[0].width, 320);
    EXPECT_FALSE(mapped(screen->_gif_action.bar));
    EXPECT_EQ(cget(screen->_gif_action.button->path(), "-state"), "normal");
}

TEST_F(GifTest, AFailedGifShowsTheErrorAndLeavesNothing) {
    const fs::path clip = home / "clip.mp4";
    testkit::write_file(clip, "no video");
    screen->_gif_file_path = clip;
    generate_and_wait();
    EXPECT_TRUE(progress().starts_with("Error al generar GIF: ")) << progress();
    // The size counts bytes: up to 80 characters of detail, at four UTF-8 bytes at most each,
    // makes 320.
    EXPECT_LE(progress().size(), std::string("Error al generar GIF: ").size() + 80 * 4);
    EXPECT_EQ(status, (std::pair<std::string, std::string>{"Error al generar GIF", "error"}));
    EXPECT_TRUE(::tarvelo::testing::names_in(downloads()).empty());
}

}  // namespace
}  // namespace tarvelo::gui::testing
