/*
 * Runs the playlist screen through a whole session with real tools: it fetches a feed, unticks a
 * clip, downloads the rest as video, then again as audio. The fixture makes the clips and the
 * feed, serves them from a local server and builds the screen, so ffmpeg, ffprobe and yt-dlp must
 * be installed. The test acts through clicks and variables and pumps the loop until the screen's
 * own flags say that the work has ended.
 */
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "gui/downloader/downloader_fixture.h"
#include "gui/playlist/playlist_screen.h"
#include "support/child.h"
#include "testkit/http_server.h"

namespace tarvelo::gui::testing {
namespace {

using namespace std::chrono_literals;

// The real yt-dlp and ffmpeg against a local server: an RSS feed listing three clips
// that ffmpeg made, which yt-dlp's generic extractor reads as a playlist.
class PlaylistEndToEndTest : public ScreenTest {
  protected:
    PlaylistEndToEndTest() : ScreenTest(false) {
        std::string items;
        for (int i = 1; i <= 3; ++i) {
            const std::string name = "clip" + std::to_string(i) + ".mp4";
            support::ChildOptions ffmpeg;
            // One second of test picture and tone, so each clip has both a video and an audio
            // stream for streams() to find later.
            ffmpeg.argv = {
                "ffmpeg",   "-loglevel", "error",     "-y",
                "-f",       "lavfi",     "-i",        "testsrc=duration=1:size=160x120:rate=10",
                "-f",       "lavfi",     "-i",        "sine=duration=1",
                "-pix_fmt", "yuv420p",   "-shortest", (site / name).string()};
            const auto made = support::run(ffmpeg);
            EXPECT_TRUE(made.exit.succeeded()) << made.err;
            items += "<item><title>Clip " + std::to_string(i) + "</title><link>" +
                     server.url("/" + name) + "</link><enclosure url=\"" + server.url("/" + name) +
                     "\" type=\"video/mp4\" length=\"1\"/></item>\n";
        }
        testkit::write_file(site / "feed.xml",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">"
                            "<channel><title>Clips</title><link>" +
                                server.url("/") + "</link><description>d</description>\n" + items +
                                "</channel></rss>\n");
        screen = std::make_unique<PlaylistScreen>(host);
        interp.call({"pack", screen->build(".w"), "-fill", "both", "-expand", 1});
        tk::pump_idle(interp);
    }
    // Drops the screen while the server, the site folder and the base fixture still exist.
    ~PlaylistEndToEndTest() override { screen.reset(); }

    // The status is a text item drawn on the canvas, not a widget, so it is read with itemcget.
    std::string row_status(std::size_t row) {
        return interp.call(
            {screen->_pl_canvas, "itemcget", screen->_pl_row_status.at(row), "-text"});
    }
    // The kinds of the streams of `file`, in order ("video", "audio").
    std::vector<std::string> streams(const std::filesystem::path& file) {
        support::ChildOptions ffprobe;
        ffprobe.argv = {"ffprobe",           "-v",  "error",   "-show_entries",
                        "stream=codec_type", "-of", "csv=p=0", file.string()};
        const auto probed = support::run(ffprobe);
        EXPECT_TRUE(probed.exit.succeeded()) << probed.err;
        return testkit::split_ended(probed.out, '\n');
    }
    // Picks the format by its position in the combo box and waits for the whole run; in the test
    // below 0 yields mp4 files and 6 yields mp3.
    void run_in(int format) {
        interp.call({screen->_pl_format_combo->field(), "current", format});
        click(screen->_pl_download_btn->path());
        // The flag must be set as soon as the click returns. Otherwise the wait below would end at
        // once, before any download had begun.
        ASSERT_TRUE(screen->_pl_downloading);
        ASSERT_TRUE(pump_until([&] { return !screen->_pl_downloading; }, 120s));
    }

    // Declared before the server, which is given its path. Both are ready when the constructor
    // body writes the clips and builds the URLs.
    testkit::TempDir site{"tarvelo-site"};
    testkit::HttpServer server{site.path()};
    // yt-dlp honours these variables, and a proxy from the surrounding environment could take
    // requests meant for the local server.
    testkit::ScopedEnv no_proxy{"no_proxy", std::nullopt};
    testkit::ScopedEnv http_proxy{"http_proxy", std::nullopt};
    std::unique_ptr<PlaylistScreen> screen;
};

TEST_F(PlaylistEndToEndTest, TwoTickedClipsArriveAsMp4AndThenAsMp3) {
    screen->_pl_url_var->set(server.url("/feed.xml"));
    click(screen->_pl_fetch_btn->path());
    // The rows are still being built after the fetch ends, and the checkboxes used below belong to
    // them, so both flags must clear.
    ASSERT_TRUE(
        pump_until([&] { return !screen->_pl_fetching && !screen->_pl_building_rows(); }, 60s));
    ASSERT_EQ(screen->_pl_videos.size(), 3u) << screen->_pl_status_var->get();
    EXPECT_EQ(screen->_pl_videos[1].title, "Clip 2");
    EXPECT_EQ(screen->_pl_status_var->get(), "3 videos encontrados");

    const auto folder = home / "out";
    screen->_pl_out_dir->set(folder.string());
    // Unticks the second clip. The final message therefore counts 2/2, the ticked clips and not
    // the three listed, and its row stays pending.
    screen->_pl_checkboxes[1].first->set(0);
    run_in(0);
    for (const char* name : {"clip1.mp4", "clip3.mp4"}) {
        EXPECT_EQ(streams(folder / name), (std::vector<std::string>{"video", "audio"})) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "clip2.mp4"));
    EXPECT_EQ(row_status(0), "Completado \u2713");
    EXPECT_EQ(row_status(1), "Pendiente");
    EXPECT_EQ(row_status(2), "Completado \u2713");
    EXPECT_EQ(status, (std::pair<std::string, std::string>{"Descarga de playlist completada. (2/2)",
                                                           "success"}));

    // The ticks are left as they were, so the second run covers the same two clips in the same
    // folder.
    run_in(6);
    for (const char* name : {"clip1.mp3", "clip3.mp3"}) {
        EXPECT_EQ(streams(folder / name), (std::vector<std::string>{"audio"})) << name;
    }
    // The videos of the first run are still there: the audio run found them, it did not
    // fetch them, so it leaves them alone.
    EXPECT_TRUE(std::filesystem::exists(folder / "clip1.mp4"));
    EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator(),
                            [](const auto& item) { return item.path().extension() == ".part"; }),
              0);
    EXPECT_EQ(row_status(2), "Completado \u2713");
}

}  // namespace
}  // namespace tarvelo::gui::testing
