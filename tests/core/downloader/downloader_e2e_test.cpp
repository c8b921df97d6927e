// The real yt-dlp and ffmpeg against a local server serving a clip made here.
#include <gtest/gtest.h>

#include <memory>

#include "core/downloader/downloader_fixture.h"
#include "core/downloader/platform_detect.h"
#include "support/child.h"
#include "testkit/http_server.h"

namespace tarvelo::core::testing {
namespace {

class DownloadEndToEnd : public DownloaderFixture {
  protected:
    static void SetUpTestSuite() {
        media = std::make_unique<testkit::TempDir>();
        support::ChildOptions options;
        options.argv = {"ffmpeg",
                        "-v",
                        "error",
                        "-f",
                        "lavfi",
                        "-i",
                        "testsrc=duration=2:size=320x240:rate=25",
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=duration=2",
                        "-c:v",
                        "libx264",
                        "-c:a",
                        "aac",
                        "-shortest",
                        (*media / "clip.mp4").string()};
        options.time_limit = std::chrono::seconds(60);
        ASSERT_TRUE(support::run(options).exit.succeeded());
        server = std::make_unique<testkit::HttpServer>(media->path());
    }

    static void TearDownTestSuite() {
        server.reset();
        media.reset();
    }

    // Downloads the clip in `spec` and returns its one result.
    DownloadResult download(const FormatSpec& spec, bool probe = false) {
        Recorder recorder;
        auto task =
            DownloadTask::create(recorder.request(server->url("/clip.mp4"), spec, out), settings);
        if (probe) {
            const auto info = task->get_info();
            EXPECT_TRUE(info);
            EXPECT_EQ(info ? info->title : "", "clip");
        }
        task->start();
        task->join();
        EXPECT_EQ(recorder.errors(), std::vector<std::string>{});
        const auto progress = recorder.progress();
        EXPECT_GE(progress.size(), 3u);  // starting, the child's lines, completed
        EXPECT_EQ(progress.back(), (Recorder::Progress{100, "completed"}));
        const auto results = recorder.results();
        return results.size() == 1 ? results[0] : DownloadResult{};
    }

    static void expect_real_file(const DownloadResult& result, const fs::path& file,
                                 std::string_view magic, std::size_t offset) {
        EXPECT_EQ(result.file, file);
        ASSERT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(result.size, fs::file_size(file));
        EXPECT_GT(result.size, 1000u);
        EXPECT_EQ(testkit::read_file(file).substr(offset, magic.size()), magic);
    }

    static inline std::unique_ptr<testkit::TempDir> media;
    static inline std::unique_ptr<testkit::HttpServer> server;
};

TEST_F(DownloadEndToEnd, VideoAsMp4) {
    const auto result = download({"video", "mp4", "720", "MP4 720p HD"}, /*probe=*/true);
    expect_real_file(result, out / "clip.mp4", "ftyp", 4);
    EXPECT_EQ(result.title, "clip");
    EXPECT_EQ(result.format, "MP4 720p HD");
    EXPECT_EQ(testkit::count_entries(out), 1u);
}

TEST_F(DownloadEndToEnd, AudioAsMp3LeavesAnEarlierVideoOfTheSameTitle) {
    const auto video = download({"video", "mp4", "360", std::nullopt});
    const std::string video_bytes = testkit::read_file(video.file);
    const auto audio = download({"audio", "mp3", "128", "MP3 128 kbps"});
    expect_real_file(audio, out / "clip.mp3", "ID3", 0);
    EXPECT_EQ(audio.size_human, format_size(static_cast<double>(audio.size)));
    EXPECT_EQ(testkit::read_file(out / "clip.mp4"), video_bytes);
    EXPECT_EQ(testkit::count_entries(out), 2u);
}

TEST_F(DownloadEndToEnd, AudioAsWavLeavesNoSourceBehind) {
    const auto result = download({"audio", "wav", "0", "WAV"});
    expect_real_file(result, out / "clip.wav", "RIFF", 0);
    EXPECT_EQ(result.title, "clip.wav");
    EXPECT_EQ(testkit::count_entries(out), 1u);
}

}  // namespace
}  // namespace tarvelo::core::testing
