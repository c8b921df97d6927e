/*
 * Checks where the paths of yt-dlp, ffmpeg and ffprobe come from and what the dependency check
 * reports about yt-dlp and ffmpeg. Fake executables are put into a home folder, a PATH folder and
 * the tools folder, and the lookups are asked again after each placement. For the dependency
 * check, control entries named by run number decide how a fake ends, so the order in which the
 * tools are started is part of what is tested.
 */
#include <gtest/gtest.h>

#include "core/downloader/downloader_fixture.h"
#include "core/tools/tool_lookup.h"

namespace tarvelo::core::testing {
namespace {

class ToolLookupTest : public DownloaderFixture {
  protected:
    // Declared before path_env, whose initialiser reads this folder's path.
    testkit::TempDir path_dir;
    testkit::ScopedEnv path_env{"PATH", path_dir.path().string()};
};

TEST_F(ToolLookupTest, ToolsFolderThenPathThenFixedPlacesThenTheBareName) {
    const std::pair<const char*, std::string (*)()> tools[] = {
        {"yt-dlp", get_ytdlp_path}, {"ffmpeg", get_ffmpeg_path}, {"ffprobe", get_ffprobe_path}};
    for (const auto& [name, lookup] : tools) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lookup(), name);
        // Fakes are added from the weakest place to the strongest and none is taken away, so each
        // expectation shows the new place winning over those before it.
        const auto in_home = install_fake(home / ".local/bin" / name);
        EXPECT_EQ(lookup(), in_home.string());
        const auto on_path = install_fake(path_dir / name);
        EXPECT_EQ(lookup(), on_path.string());
        const auto in_tools = install_fake(tools_dir() / name);
        EXPECT_EQ(lookup(), in_tools.string());
    }
}

TEST_F(ToolLookupTest, ThePathIsSearchedOnlyInAbsoluteFolders) {
    const auto here = fs::current_path();
    fs::current_path(path_dir.path());
    install_fake(path_dir / "yt-dlp");
    // Three entries: ".", "bin" and an empty one, which by Unix custom also means the current
    // folder. The fake lies in that folder, so honouring either would find it.
    testkit::ScopedEnv relative("PATH", ".:bin:");
    const std::string found = get_ytdlp_path();
    // The working folder belongs to the whole process, so it is put back before anything is
    // compared.
    fs::current_path(here);
    EXPECT_EQ(found, "yt-dlp");
}

TEST_F(ToolLookupTest, DependencyCheckReportsEachToolsTrouble) {
    struct Case {
        const char* name;
        bool ytdlp_present;
        const char* ytdlp_exit;  // nullptr: hangs
        const char* ffmpeg_exit;
        std::vector<std::string> issues;
    };
    const Case cases[] = {
        {"both fine", true, "0", "0", {}},
        {"yt-dlp fails", true, "1", "0", {"yt-dlp not working properly"}},
        {"both fail",
         true,
         "2",
         "1",
         {"yt-dlp not working properly", "ffmpeg not working properly"}},
        {"yt-dlp hangs, ffmpeg is still checked",
         true,
         nullptr,
         "3",
         {"Could not verify yt-dlp", "ffmpeg not working properly"}},
        {"yt-dlp missing",
         false,
         "0",
         "0",
         {"yt-dlp not installed. Run: sudo apt-get install yt-dlp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadTaskLimits limits;
        if (c.ytdlp_exit == nullptr) {
            // One limit covers both tools: long enough for ffmpeg's fake on a busy machine.
            limits.version_check = std::chrono::milliseconds(4000);
        }
        // Each row counts its runs from 1 again, so nothing of the previous row may stay here.
        fs::remove_all(fake);
        fs::create_directories(fake);
        fs::remove(tools_dir() / "yt-dlp");
        if (c.ytdlp_present) {
            install_fake(tools_dir() / "yt-dlp");
        }
        install_fake(tools_dir() / "ffmpeg");
        // A missing yt-dlp is never started, which makes ffmpeg run 1 instead of run 2.
        const std::string ffmpeg_run = c.ytdlp_present ? "2" : "1";
        if (c.ytdlp_exit != nullptr) {
            given("exit.1", c.ytdlp_exit);
        } else {
            given("hang.1", "");
        }
        given("exit." + ffmpeg_run, c.ffmpeg_exit);
        EXPECT_EQ(check_dependencies(limits), c.issues);
        // Holds in each row: ffmpeg is still asked for its version after yt-dlp failed, hung or
        // was missing.
        EXPECT_EQ(argv_of(std::stoi(ffmpeg_run)),
                  (std::vector<std::string>{(tools_dir() / "ffmpeg").string(), "-version"}));
        if (c.ytdlp_present) {
            EXPECT_EQ(argv_of(1),
                      (std::vector<std::string>{(tools_dir() / "yt-dlp").string(), "--version"}));
        }
    }
}

TEST_F(ToolLookupTest, AMissingFfmpegIsReportedWithWhereToGetIt) {
    install_fake(tools_dir() / "yt-dlp");
    EXPECT_EQ(check_dependencies(),
              std::vector<std::string>{"ffmpeg not installed. Download from ffmpeg.org"});
}

}  // namespace
}  // namespace tarvelo::core::testing
