/*
 * Runs the presence checks and the installs of yt-dlp and ffmpeg against a local release server
 * and a private home folder. A typical test publishes a release, starts a download with a
 * Recorder's callbacks and waits for on_done, because the work runs on another thread. After that
 * it compares the tools folder, the reported events and, in some tests, the server's request log.
 * Publishing has to come before the download starts, and files may be read only after the wait.
 */
#include "core/tools/deps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/tools/deps_fixture.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"

namespace tarvelo::core {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::StartsWith;

// Differs from the OLD content that some tests install first, so reading the file back tells which
// copy is in place.
const std::string YTDLP = "#!/bin/sh\necho 2099.01.01\n";

// Nothing here creates the tools folder up front: it appears when a test puts a file there or an
// install makes it.
class DepsTest : public test::ToolsFolderTest {
  protected:
    // Setting the permissions replaces the whole mode, so the file is executable whatever the
    // umask is.
    void put(const std::filesystem::path& path, const std::string& content = "x") {
        std::filesystem::create_directories(path.parent_path());
        testkit::write_file(path, content);
        std::filesystem::permissions(path, std::filesystem::perms(0755));
    }

    // The release's ffmpeg archive as the real one lays it out, with junk around.
    void publish_real_looking_ffmpeg() {
        // Built outside the tools folder, so the archive itself can't show up in the listings the
        // tests compare.
        const auto archive = home / "build.tar.xz";
        test::make_tar_xz(archive, {
                                       {"ffmpeg-master/LICENSE.txt", "GPL"},
                                       {"ffmpeg-master/bin/ffmpeg", "FFMPEG"},
                                       {"ffmpeg-master/bin/ffplay", "FFPLAY"},
                                       {"ffmpeg-master/bin/ffprobe", "FFPROBE"},
                                       {"ffmpeg-master/doc/ffmpeg.html", "<html>"},
                                   });
        // Publishing also writes a sums file computed from this archive. A test that wants a
        // mismatch must overwrite the sums afterwards.
        release.publish_ffmpeg(archive);
    }
};

TEST_F(DepsTest, PresenceChecksLookWhereTheyShould) {
    // Changing PATH and HOME does not hide this fixed path, and the checks below that expect no
    // ffmpeg could not hold.
    if (std::filesystem::exists("/usr/local/bin/ffmpeg")) {
        GTEST_SKIP() << "this machine has an ffmpeg in /usr/local/bin";
    }
    const auto path_dir = home / "path";
    std::filesystem::create_directories(path_dir);
    const testkit::ScopedEnv path_env("PATH", path_dir.string());
    EXPECT_FALSE(is_ffmpeg_available());
    EXPECT_FALSE(is_ytdlp_managed_copy_present());

    put(path_dir / "yt-dlp");
    EXPECT_FALSE(is_ytdlp_managed_copy_present()) << "only the tools folder's copy counts";
    put(tools / "yt-dlp");
    EXPECT_TRUE(is_ytdlp_managed_copy_present());

    // The file is removed before the next place is tried, which shows that each of the three is
    // enough alone. The last one is found although PATH names only path_dir.
    for (const auto& place : {tools / "ffmpeg", path_dir / "ffmpeg", home / ".local/bin/ffmpeg"}) {
        SCOPED_TRACE(place);
        put(place);
        EXPECT_TRUE(is_ffmpeg_available());
        std::filesystem::remove(place);
        EXPECT_FALSE(is_ffmpeg_available());
    }
}

TEST_F(DepsTest, YtdlpIsInstalledOnlyAfterItsSumMatched) {
    release.publish_ytdlp(YTDLP);
    test::Recorder recorder;
    download_ytdlp(recorder.callbacks(), config);
    // A timeout gives nullopt, which equals neither true nor false, so a missing on_done fails
    // here too.
    ASSERT_EQ(recorder.wait_done(), true);
    EXPECT_EQ(testkit::read_file(tools / "yt-dlp"), YTDLP);
    EXPECT_EQ(test::mode_of(tools / "yt-dlp"), 0755u);
    // The full listing also proves that no partial download stays behind. The JSON file
    // accompanies a successful install; the refused ones below leave none.
    EXPECT_THAT(test::names_in(tools), ElementsAre(".ytdlp_update.json", "yt-dlp"));
    // The log is in order: the sums are fetched before the binary.
    EXPECT_THAT(release.requested(test::YTDLP_DIR), ElementsAre("SHA2-256SUMS", "yt-dlp_linux"));
    const auto texts = recorder.of("progress");
    // Guards the index below. Further percentages may come between the second text and the last,
    // so their number is left open.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts.front(), "Downloading yt-dlp...");
    EXPECT_EQ(texts[1], "Downloading yt-dlp... 0%");
    EXPECT_EQ(texts.back(), "yt-dlp installed successfully!");
    EXPECT_THAT(recorder.of("error"), IsEmpty());
}

TEST_F(DepsTest, YtdlpWithoutAMatchingSumIsRefusedAndTheOldCopyStays) {
    struct Case {
        const char* name;
        std::string sums;  // empty: no sums file at all
        std::string error;
    };
    const std::string wrong(64, 'f');
    const std::vector<Case> cases = {
        {"wrong sum", wrong + "  yt-dlp_linux\n",
         "The downloaded yt-dlp does not match its published SHA-256 sum"},
        {"only look-alike lines", wrong + "  yt-dlp_linux.zip\n" + wrong + "  yt-dlp\n",
         "The published checksums have no line for yt-dlp_linux"},
        {"no sums file", "", "Could not fetch the published checksums. No se pudo descargar"},
    };
    // Put in place once, before the loop: the same old copy has to outlast all three refusals.
    put(tools / "yt-dlp", "OLD");
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Restores a good binary and good sums, so that the sums file is the one thing wrong in
        // each row.
        release.publish_ytdlp(YTDLP);
        const auto sums = release.file(test::YTDLP_DIR + "SHA2-256SUMS");
        if (row.sums.empty()) {
            // An empty sums file would be a different case: it could be fetched and would merely
            // have no matching line.
            std::filesystem::remove(sums);
        } else {
            testkit::write_file(sums, row.sums);
        }
        test::Recorder recorder;
        download_ytdlp(recorder.callbacks(), config);
        ASSERT_EQ(recorder.wait_done(), false);
        EXPECT_THAT(recorder.of("error"),
                    ElementsAre(StartsWith("Failed to download yt-dlp: " + row.error)));
        // The error comes before the completion, so whoever reacts to on_done already has the
        // reason.
        EXPECT_THAT(recorder.events().back(), Pair("done", "false"));
        EXPECT_EQ(testkit::read_file(tools / "yt-dlp"), "OLD");
        EXPECT_THAT(test::names_in(tools), ElementsAre("yt-dlp"));
    }
}

TEST_F(DepsTest, FfmpegAndFfprobeComeOutOfTheArchiveExecutable) {
    publish_real_looking_ffmpeg();
    put(tools / "ffmpeg", "OLD");
    test::Recorder recorder;
    download_ffmpeg(recorder.callbacks(), config);
    ASSERT_EQ(recorder.wait_done(), true);
    EXPECT_EQ(testkit::read_file(tools / "ffmpeg"), "FFMPEG");
    EXPECT_EQ(testkit::read_file(tools / "ffprobe"), "FFPROBE");
    EXPECT_EQ(test::mode_of(tools / "ffmpeg"), 0755u);
    EXPECT_EQ(test::mode_of(tools / "ffprobe"), 0755u);
    EXPECT_THAT(test::names_in(tools), ElementsAre("ffmpeg", "ffprobe"));
    const auto texts = recorder.of("progress");
    // Four distinct texts are expected: the start, 0%, the extraction and the success. This also
    // keeps the size() - 2 index valid.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts.front(), "Downloading ffmpeg...");
    EXPECT_EQ(texts[1], "Downloading ffmpeg... 0%");
    EXPECT_EQ(texts[texts.size() - 2], "Extracting ffmpeg...");
    EXPECT_EQ(texts.back(), "ffmpeg installed successfully!");
}

TEST_F(DepsTest, AnArchiveThatCannotGiveBothToolsFailsAndChangesNothing) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> members;
        std::string error;
    };
    // Members are stored in the order listed. Where ffprobe comes first it is a good member met
    // before the fault, yet it must not be installed. FFmpeg in another case does not count as
    // ffmpeg.
    const std::vector<Case> cases = {
        {"no ffmpeg",
         {{"bin/ffprobe", "P"}, {"bin/FFmpeg", "case variant"}},
         "The ffmpeg archive holds no ffmpeg"},
        {"no ffprobe", {{"bin/ffmpeg", "F"}}, "The ffmpeg archive holds no ffprobe"},
        {"oversized ffmpeg",
         {{"bin/ffprobe", "P"}, {"bin/ffmpeg", std::string(2000, 'F')}},
         "The archive's ffmpeg is larger than 1000 bytes"},
        {"junk", {}, "The archive cannot be read"},
    };
    // The cap applies to a single unpacked member: 2000 bytes of ffmpeg exceed it, while the other
    // members are far below.
    config.member_size_cap = 1000;
    put(tools / "ffmpeg", "OLD");
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto archive = home / "build.tar.xz";
        if (row.members.empty()) {
            // The sum is computed from whatever is published, so this page passes the checksum and
            // fails only when it is read as an archive.
            testkit::write_file(archive, "<html>Not Found</html>");
        } else {
            test::make_tar_xz(archive, row.members);
        }
        release.publish_ffmpeg(archive);
        test::Recorder recorder;
        download_ffmpeg(recorder.callbacks(), config);
        ASSERT_EQ(recorder.wait_done(), false);
        EXPECT_THAT(recorder.of("error"),
                    ElementsAre(StartsWith("Failed to download ffmpeg: " + row.error)));
        EXPECT_EQ(testkit::read_file(tools / "ffmpeg"), "OLD");
        EXPECT_THAT(test::names_in(tools), ElementsAre("ffmpeg"));
    }
}

TEST_F(DepsTest, AnArchiveNotMatchingItsSumIsNeverOpened) {
    publish_real_looking_ffmpeg();
    // Has to follow the publishing step, which would otherwise write the correct sum over this
    // one.
    release.publish_sums(test::FFMPEG_DIR + "checksums.sha256",
                         std::string(64, 'f') + "  " + test::FFMPEG_ASSET + "\n");
    test::Recorder recorder;
    download_ffmpeg(recorder.callbacks(), config);
    ASSERT_EQ(recorder.wait_done(), false);
    EXPECT_THAT(recorder.of("error"),
                ElementsAre("Failed to download ffmpeg: The downloaded ffmpeg archive does not "
                            "match its published SHA-256 sum"));
    // The extraction message is the visible sign of opening the archive, so its absence shows the
    // mismatch stopped the install earlier.
    EXPECT_THAT(recorder.of("progress"), ::testing::Not(Contains("Extracting ffmpeg...")));
    EXPECT_THAT(test::names_in(tools), IsEmpty());
}

// Narrows PATH to an empty folder so that the system's own tools don't count as present. The base
// class has built config by then, with curl and wget already looked up through the old PATH.
class InstallAllMissingTest : public DepsTest {
  protected:
    InstallAllMissingTest() { std::filesystem::create_directories(path_dir); }

    // Must stay declared before path_env, which reads it: members are initialized in declaration
    // order.
    std::filesystem::path path_dir = home / "path";
    testkit::ScopedEnv path_env{"PATH", path_dir.string()};
};

TEST_F(InstallAllMissingTest, NothingMissingAnswersAtOnceOnTheCallingThread) {
    put(tools / "ffmpeg");
    put(tools / "yt-dlp");
    std::vector<std::thread::id> threads;
    test::Recorder recorder;
    auto callbacks = recorder.callbacks();
    // Keeps the Recorder's handler before it is replaced, so the wrapper can note the thread and
    // still pass the result on.
    const auto record_done = callbacks.on_done;
    callbacks.on_done = [&](bool success) {
        threads.push_back(std::this_thread::get_id());
        record_done(success);
    };
    install_all_missing(callbacks, config);
    // There is no wait here on purpose: on_done must have run by the time the call returns.
    EXPECT_THAT(threads, ElementsAre(std::this_thread::get_id()));
    EXPECT_THAT(recorder.events(), ElementsAre(Pair("done", "true")));
    EXPECT_THAT(release.server().requests(), IsEmpty());
}

TEST_F(InstallAllMissingTest, OnlyTheMissingToolIsFetched) {
    // A copy on PATH is enough to count as present, although the tools folder has none.
    put(path_dir / "ffmpeg");
    release.publish_ytdlp(YTDLP);
    test::Recorder recorder;
    install_all_missing(recorder.callbacks(), config);
    ASSERT_EQ(recorder.wait_done(), true);
    // No ffmpeg release was published, so an attempt to fetch it would appear here and also turn
    // the result to false.
    EXPECT_THAT(release.requested(test::FFMPEG_DIR), IsEmpty());
    EXPECT_THAT(recorder.of("done"), ElementsAre("true"));
    EXPECT_TRUE(std::filesystem::exists(tools / "yt-dlp"));
}

TEST_F(InstallAllMissingTest, BothMissingReportOnceAfterBothEnded) {
    struct Case {
        const char* name;
        bool ffmpeg_works;
        const char* outcome;
    };
    for (const auto& row : {Case{"both succeed", true, "true"},
                            Case{"ffmpeg fails, yt-dlp succeeds", false, "false"}}) {
        SCOPED_TRACE(row.name);
        // Without this the second row would find both tools from the first row and finish without
        // downloading.
        std::filesystem::remove_all(tools);
        release.publish_ytdlp(YTDLP);
        if (row.ffmpeg_works) {
            publish_real_looking_ffmpeg();
        } else {
            const auto archive = home / "build.tar.xz";
            test::make_tar_xz(archive, {{"bin/ffprobe", "P"}});
            release.publish_ffmpeg(archive);
        }
        test::Recorder recorder;
        install_all_missing(recorder.callbacks(), config);
        // yt-dlp works in both rows, so the joint result follows ffmpeg alone.
        ASSERT_EQ(recorder.wait_done(), row.ffmpeg_works);
        // Both downloads had ended when the one completion came: it is the last event.
        const auto events = recorder.events();
        EXPECT_THAT(events.back(), Pair("done", row.outcome));
        EXPECT_THAT(recorder.of("done"), ElementsAre(row.outcome));
        // Holds in the failing row too: ffmpeg's failure does not cancel the other install.
        EXPECT_THAT(recorder.of("progress"), Contains("yt-dlp installed successfully!"));
        if (row.ffmpeg_works) {
            EXPECT_THAT(recorder.of("progress"), Contains("ffmpeg installed successfully!"));
        } else {
            EXPECT_THAT(recorder.of("error"),
                        ElementsAre("Failed to download ffmpeg: The ffmpeg archive holds no "
                                    "ffmpeg"));
        }
    }
}

TEST_F(DepsTest, TwoInstallsOfOneToolTakeTurns) {
    release.publish_ytdlp(test::pattern_bytes(200 * 1024));
    // Only the binary takes the slow route, which gives the second install time to start during
    // the first. The query must be dropped before the sums are searched, since their line names
    // plain yt-dlp_linux.
    config.sources.ytdlp_url =
        release.server().url("/slow" + test::YTDLP_DIR + "yt-dlp_linux?bps=1000000");
    test::Recorder first;
    test::Recorder second;
    download_ytdlp(first.callbacks(), config);
    download_ytdlp(second.callbacks(), config);
    EXPECT_EQ(first.wait_done(), true);
    EXPECT_EQ(second.wait_done(), true);
    // Overlapping installs could show two sums requests in a row. Here the second asks for its
    // sums after the first has requested its binary, and it downloads again although a copy is now
    // installed.
    EXPECT_THAT(release.requested(test::YTDLP_DIR),
                ElementsAre("SHA2-256SUMS", "yt-dlp_linux?bps=1000000", "SHA2-256SUMS",
                            "yt-dlp_linux?bps=1000000"));
    EXPECT_THAT(test::names_in(tools), ElementsAre(".ytdlp_update.json", "yt-dlp"));
}

}  // namespace
}  // namespace tarvelo::core
