/*
 * Runs one download from pasted link to library row with the real tools. The fixture has ffmpeg
 * make a short clip in a temporary folder, serves that folder over HTTP and points the proxy
 * variables at the server. The test then pastes a link whose path is the clip's name, and checks
 * the file, the card, the history and the library.
 */
#include "gui/downloader/downloader_fixture.h"
#include "support/child.h"
#include "testkit/http_server.h"
#include "tk/clipboard.h"

namespace tarvelo::gui::testing {
namespace {

// The real yt-dlp and ffmpeg. The link names a supported site, and yt-dlp reaches it
// through the local server acting as its HTTP proxy, so nothing leaves this machine.
class EndToEndTest : public DownloaderTest {
  protected:
    EndToEndTest() : DownloaderTest(false) {
        support::ChildOptions ffmpeg;
        ffmpeg.argv = {
            "ffmpeg",   "-loglevel", "error",     "-y",
            "-f",       "lavfi",     "-i",        "testsrc=duration=2:size=320x240:rate=25",
            "-f",       "lavfi",     "-i",        "sine=duration=2",
            "-pix_fmt", "yuv420p",   "-shortest", (site / "clip.mp4").string()};
        const auto result = support::run(ffmpeg);
        EXPECT_TRUE(result.exit.succeeded()) << result.err;
    }

    // The order of these members matters: the server needs the folder, and the proxy variables
    // need the server's address. All are ready before the constructor body writes the clip.
    testkit::TempDir site{"tarvelo-site"};
    testkit::HttpServer server{site.path()};
    testkit::ScopedEnv proxy{"http_proxy", server.url("")};
    testkit::ScopedEnv secure_proxy{"https_proxy", server.url("")};
    // An inherited exception list could send the request past the local proxy.
    testkit::ScopedEnv no_proxy{"no_proxy", std::nullopt};
};

TEST_F(EndToEndTest, APastedLinkDownloadsAndReachesTheLibrary) {
    ThumbnailCache thumbnails(interp.poster());
    LibraryScreen library(host, history, thumbnails);
    // Built before the download, so the row found at the end must have been added by the library
    // following the history.
    library._build_library_section(".w");

    const std::string link = "http://www.facebook.com/clip.mp4";
    tk::clipboard_set(interp, link);
    const std::string paste_btn = interp.call_list(
        {"pack", "slaves", interp.call({"winfo", "parent", slot().download_btn->path()})})[1];
    click(paste_btn);
    EXPECT_EQ(cget(slot().platform_label, "-text"), "Facebook detectado");
    click(slot().download_btn->path());
    ASSERT_TRUE(pump_until([&] { return !slot().current_task; }, std::chrono::seconds(90)));

    const auto file = downloads() / "clip.mp4";
    ASSERT_TRUE(std::filesystem::exists(file)) << status.first;
    // An MP4 file starts with a four-byte box size followed by the box type "ftyp", so this tells
    // a real video from, say, a saved error page.
    EXPECT_EQ(testkit::read_file(file).substr(4, 4), "ftyp");
    EXPECT_EQ(slot().last_file, file);
    EXPECT_TRUE(card_status(0).starts_with("Completado \u2713")) << card_status(0);
    EXPECT_EQ(status, (std::pair<std::string, std::string>{"Descarga completada.", "success"}));
    EXPECT_GE(server.count_requests(link), 1u);

    ASSERT_EQ(history.download_history.size(), 1u);
    EXPECT_EQ(history.download_history[0].platform, "facebook");
    const auto rows = interp.call_list({"pack", "slaves", library._lib_inner});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(cget(rows[0] + ".inner.text.title", "-text"), history.download_history[0].title);
    EXPECT_EQ(cget(rows[0] + ".inner.text.status", "-text"), "Completado");
}

}  // namespace
}  // namespace tarvelo::gui::testing
