/*
 * Feeds small archives from a local HTTPS server to download_and_stage_update and checks what
 * comes back: the folder returned or the error text, the files left on disk and the progress
 * texts. A test publishes an archive, which yields the UpdateInfo to pass on, sets `options` where
 * it needs limits or a clock, and then calls `stage` or `failure`. The server is shared by the
 * suite, while the home folder, `options` and `texts` are new for each test. Rows of a table
 * within one test share all of these, so loops reset what would carry over.
 */
#include "core/updater/staging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/updater/member_path.h"
#include "staging_fixture.h"

namespace tarvelo::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ZipMember;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Both the start of the download's texts, which carry a percentage after it, and the mark by which
// extraction_texts leaves them out.
const std::string DOWNLOADING = "Descargando actualización...";
const unsigned EXEC = 0755;
const unsigned PLAIN = 0644;

class StageTest : public test::StagingTest {
  protected:
    // The staged folder; the progress texts land in `texts`.
    fs::path stage(const UpdateInfo& info) {
        // `options` is read at the call, so a test has to change it before staging. The callback
        // appends to `texts` and never clears it.
        return download_and_stage_update(
            info, [this](const std::string& text) { texts.push_back(text); }, options);
    }

    // The failure's text; fails the test when the staging succeeds.
    std::string failure(const UpdateInfo& info) {
        // ADD_FAILURE doesn't end the function, so a staging that succeeds goes on to return an
        // empty string, which then also fails the caller's comparison with the expected text.
        try {
            stage(info);
            ADD_FAILURE() << "the staging succeeded";
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }

    // The extraction texts, without the download's.
    std::vector<std::string> extraction_texts() const {
        std::vector<std::string> found;
        for (const auto& text : texts) {
            if (!text.starts_with(DOWNLOADING)) {
                found.push_back(text);
            }
        }
        return found;
    }

    std::vector<std::string> texts;
};

TEST(MemberTarget, KeepsEveryMemberInsideTheStagingFolder) {
    struct Case {
        const char* stored;
        const char* target;
    };
    // Backslashes separate like slashes, and ".." is dropped rather than resolved:
    // "../../../../etc/x" gives "etc/x". A drive or a server with its share goes too, but only a
    // single letter before the colon is a drive: "c:x.dll" becomes "x.dll", while the colon in
    // "ab:c" turns into "_". Trailing dots are cut from each part, so a name made only of dots
    // leaves an empty path.
    const Case cases[] = {
        {"bin/TarveloPro", "bin/TarveloPro"},
        {"../x.dll", "x.dll"},
        {"../../../../etc/x", "etc/x"},
        {"\\x.dll", "x.dll"},
        {"/abs/x.dll", "abs/x.dll"},
        {"C:\\x.dll", "x.dll"},
        {"c:x.dll", "x.dll"},
        {"\\\\server\\share\\x.dll", "x.dll"},
        {"//server/share/dir/x.dll", "dir/x.dll"},
        {"a\\b/./c//d.txt", "a/b/c/d.txt"},
        {"x<y.txt", "x_y.txt"},
        {"ab:c|d\"e?f*g>h", "ab_c_d_e_f_g_h"},
        {"name...", "name"},
        {"dir./file.", "dir/file"},
        {"...", ""},
        {"..", ""},
        {"", ""},
        {"Top/", "Top"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(member_target(row.stored).generic_string(), row.target);
    }
}

TEST_F(StageTest, ReturnsTheOnlyTopFolderOrElseTheStagingFolder) {
    const ZipMember top_dir{"Top/", "", EXEC, "dir"};
    const ZipMember top_exe{"Top/TarveloPro", "new build", EXEC};
    const ZipMember top_lib{"Top/lib/a.so", "lib", PLAIN};
    struct Case {
        const char* name;
        std::vector<ZipMember> members;
        fs::path staged;
        std::vector<std::string> tree;
    };
    // The folder returned depends on what lies at the top: a lone folder is returned itself,
    // whether or not the archive has an entry for it, while a lone file, a mix or nothing at all
    // gives the staging folder.
    const Case cases[] = {
        {"one top folder",
         {top_dir, top_exe, top_lib},
         staging / "Top",
         {"Top/", "Top/TarveloPro", "Top/lib/", "Top/lib/a.so"}},
        {"one top folder without its own entry",
         {top_exe, top_lib},
         staging / "Top",
         {"Top/", "Top/TarveloPro", "Top/lib/", "Top/lib/a.so"}},
        {"a top folder and a root file",
         {top_exe, {"README", "r", PLAIN}},
         staging,
         {"README", "Top/", "Top/TarveloPro"}},
        {"one file", {{"TarveloPro", "new build", EXEC}}, staging, {"TarveloPro"}},
        {"no members", {}, staging, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Without this the row with no members would still see the extraction texts of the rows
        // before it.
        texts.clear();
        EXPECT_EQ(stage(publish_zip(row.members)), row.staged);
        // The rows stage into the same folder, so an exact match also shows that the previous
        // row's files are gone: README must not survive into the "one file" row.
        EXPECT_EQ(test::tree_of(staging), row.tree);
        // The archive goes once it is extracted.
        EXPECT_THAT(test::tree_of(root), ::testing::Contains("staging/"));
        EXPECT_FALSE(fs::exists(root / "update.zip"));
        // Stops here when no text came, as front() on an empty vector is undefined.
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), DOWNLOADING + " 0%");
        // The total counts archive entries, folders included: the first row ends at "(3/3
        // archivos)" for one folder and two files, the second at "(2/2 archivos)".
        const auto total = std::to_string(row.members.size());
        if (row.members.empty()) {
            EXPECT_THAT(extraction_texts(), IsEmpty());
        } else {
            EXPECT_EQ(extraction_texts().back(),
                      "Instalando actualización... (" + total + "/" + total + " archivos)");
        }
    }
}

TEST_F(StageTest, HostileNamesLandInsideTheStagingFolder) {
    const auto staged = stage(publish_zip({
        {"../a.dll", "a", PLAIN},
        {"\\b.dll", "b", PLAIN},
        {"C:\\c.dll", "c", PLAIN},
        {"x<y.txt", "d", PLAIN},
        {"sub/../../e.dll", "e", PLAIN},
    }));
    EXPECT_EQ(staged, staging);
    EXPECT_EQ(testkit::read_file(staging / "a.dll"), "a");
    // Dropping ".." leaves "sub/e.dll"; resolving it would have led to "../e.dll", outside the
    // folder.
    EXPECT_EQ(testkit::read_file(staging / "sub" / "e.dll"), "e");
    EXPECT_THAT(test::tree_of(staging),
                ElementsAre("a.dll", "b.dll", "c.dll", "sub/", "sub/e.dll", "x_y.txt"));
    // Nothing beside the staging folder, in the update folder or above it.
    EXPECT_THAT(test::tree_of(home / "data"),
                ElementsAreArray(std::vector<std::string>{
                    "TarveloPro/", "TarveloPro/update/", "TarveloPro/update/staging/",
                    "TarveloPro/update/staging/a.dll", "TarveloPro/update/staging/b.dll",
                    "TarveloPro/update/staging/c.dll", "TarveloPro/update/staging/sub/",
                    "TarveloPro/update/staging/sub/e.dll", "TarveloPro/update/staging/x_y.txt"}));
}

TEST_F(StageTest, ModesAreMaskedAndAMemberWithoutOneGetsReadWrite) {
    // 06777 has to lose its setuid and setgid bits and the write bits of group and others, while
    // 0600 must not be widened to a common default.
    stage(publish_zip({
        {"run", "x", 0755},
        {"wide", "x", 06777},
        {"private", "x", 0600},
        {"dos", "x", std::nullopt},
        {"pipe", "", 0644, "fifo"},
    }));
    // No kind of member but a folder or a plain file is ever made.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(staging / "pipe")));
    // The permissions include the setuid and setgid bits, so one that survived would show up as a
    // different number.
    const auto mode = [&](const char* name) {
        return static_cast<unsigned>(fs::status(staging / name).permissions());
    };
    EXPECT_EQ(mode("run"), 0755u);
    EXPECT_EQ(mode("wide"), 0755u);
    EXPECT_EQ(mode("private"), 0600u);
    EXPECT_EQ(mode("dos"), 0644u);
}

TEST_F(StageTest, AnArchiveWithALinkOrPastItsLimitsIsRefusedWhole) {
    struct Case {
        const char* name;
        std::vector<ZipMember> members;
        std::uint64_t max_members;
        std::uint64_t max_bytes;
        std::string text_start;
    };
    const std::string special = "La actualización contiene un enlace o un archivo especial: ";
    const std::string too_much = "La actualización tiene más archivos o más datos";
    // Each row can break one rule only, since the limits it isn't about are far out of reach. The
    // link comes after a plain file, so the empty folder expected below shows that members before
    // the refused one don't stay either.
    const Case cases[] = {
        {"a symbolic link",
         {{"a", "x", PLAIN}, {"link", "/etc/passwd", 0777, "symlink"}},
         100,
         1 << 20,
         special + "link"},
        {"too many members",
         {{"a", "x", PLAIN}, {"b", "x", PLAIN}, {"c", "x", PLAIN}},
         2,
         1 << 20,
         too_much},
        {"too many bytes", {{"a", std::string(3000, 'a'), PLAIN}}, 100, 2000, too_much},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        options.max_members = row.max_members;
        options.max_total_bytes = row.max_bytes;
        EXPECT_THAT(failure(publish_zip(row.members)), StartsWith(row.text_start));
        EXPECT_THAT(test::tree_of(staging), IsEmpty());
    }
}

TEST_F(StageTest, TheArchiveMustBeBigEnoughAZipAndTheOneTheFeedNames) {
    const std::string too_small = " bytes). Verifica que la URL de actualización sea correcta.";
    const std::string not_zip =
        "El archivo descargado no es un ZIP válido. Es posible que la URL de actualización sea "
        "incorrecta (error 404).";
    // 4,026 bytes, enough to get past the size check, so the page has to be caught as no ZIP.
    const std::string html = "<html><body>" + std::string(4000, 'x') + "</body></html>";
    struct Case {
        const char* name;
        std::string served;
        std::string text;
        bool zip_stays;
    };
    // The smallest accepted size is 1,024 bytes. An archive below it stays on disk, while one that
    // is big enough but no ZIP is deleted.
    const Case cases[] = {
        {"1,023 bytes", std::string(1023, 'P'),
         "La descarga falló: archivo demasiado pequeño (1023" + too_small, true},
        {"1,024 bytes of no zip", std::string(1024, 'P'), not_zip, false},
        {"an html page", html, not_zip, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        server.publish("u.zip", row.served);
        // No archive has the sum "0", so the texts expected here also show that size and format
        // are checked before the sum.
        const UpdateInfo info{
            .version = "2", .url = server.url("/u.zip"), .notes = "", .sha256 = "0"};
        EXPECT_EQ(failure(info), row.text);
        EXPECT_EQ(fs::exists(root / "update.zip"), row.zip_stays);
        EXPECT_FALSE(fs::exists(staging));
    }

    // Exactly 1,024 bytes of a real archive pass.
    const auto info = publish_zip({{"TarveloPro", "x", EXEC}}, 1024);
    // If the padding missed the exact size, the success below would say nothing about the
    // boundary.
    ASSERT_EQ(fs::file_size(server.file("u.zip")), 1024u);
    EXPECT_EQ(stage(info), staging);
}

TEST_F(StageTest, AnArchiveChangedByOneByteIsDeletedUnextracted) {
    // `info` keeps the sum of the archive as first made, so the change has to come after this
    // call.
    auto info = publish_zip({{"TarveloPro", std::string(5000, 'b'), EXEC}});
    std::string bytes = testkit::read_file(server.file("u.zip"));
    // Flipping one bit always changes the byte and keeps the length, so the size check still
    // passes and the sum has to catch it.
    bytes[bytes.size() / 2] ^= 0x01;
    server.publish("u.zip", bytes);
    EXPECT_EQ(failure(info), "La actualización descargada no coincide con su suma SHA-256.");
    EXPECT_FALSE(fs::exists(root / "update.zip"));
    EXPECT_FALSE(fs::exists(staging));
}

TEST_F(StageTest, AFailedDownloadLeavesNothingOfThisOrAnEarlierUpdate) {
    // Leftovers of an earlier update, a staged folder and an archive, which must go even though
    // the new download never completes.
    fs::create_directories(staging / "Old");
    testkit::write_file(staging / "Old" / "TarveloPro", "old");
    testkit::write_file(root / "update.zip", "old archive");
    auto info = publish_zip({{"TarveloPro", std::string(5000, 'c'), EXEC}});
    info.url = server.url("/truncate/u.zip");
    EXPECT_THAT(failure(info), StartsWith("No se pudo descargar el archivo (3 intentos):\n"));
    EXPECT_THAT(test::tree_of(root), IsEmpty());
}

// A server that trickles fails each channel within one window of the speed floor, and one
// that is steady but long stops at the overall limit; neither leaves anything behind.
TEST_F(StageTest, ASlowArchiveFailsAtItsLimitsAndLeavesNothing) {
    // At 200,000 bytes the archive needs about 10 s at 20,000 bytes a second, well past the 1.5 s
    // limit though far above the speed floor. At 300 bytes a second it stays below the floor of
    // 1,024.
    const UpdateInfo published = publish_zip({{"TarveloPro", "x", EXEC}}, 200'000);
    const struct {
        const char* name;
        const char* bytes_per_second;
        ArchiveDownloadLimits limits;
        std::vector<std::string> lines;
    } rows[] = {
        {"a trickle",
         "300",
         {.speed_floor = {.bytes_per_second = 1024, .window = 1s}, .overall = 60s},
         {"curl: Less than 1024 bytes a second arrived for 1 s",
          "wget: Less than 1024 bytes a second arrived for 1 s",
          "libcurl: Less than 1024 bytes a second arrived for 1 s"}},
        {"steady but too long",
         "20000",
         {.speed_floor = {.bytes_per_second = 1024, .window = 1s}, .overall = 1500ms},
         {"wget: not tried: the download's time limit of 1.5 s had passed",
          "libcurl: not tried: the download's time limit of 1.5 s had passed"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateInfo info = published;
        info.url = server.url(std::string("/slow/u.zip?bps=") + row.bytes_per_second);
        options.archive_limits = row.limits;
        const auto start = std::chrono::steady_clock::now();
        const std::string error = failure(info);
        // Three channels failing after about a second each fit easily; waiting for the whole
        // archive at 300 bytes a second would take over ten minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
        EXPECT_THAT(error, StartsWith("No se pudo descargar el archivo (3 intentos):\n"));
        // The leading newline ties each message to the start of a line. In the second row the
        // first channel uses up the overall limit, so the other two are reported as not tried.
        for (const auto& line : row.lines)
            EXPECT_THAT(error, HasSubstr("\n" + line));
        EXPECT_THAT(test::tree_of(root), IsEmpty());
    }
}

TEST_F(StageTest, ExtractionReportsAreThrottledButTheFirstAndLastAlwaysCome) {
    const std::vector<ZipMember> three = {{"a", "1", PLAIN}, {"b", "2", PLAIN}, {"c", "3", PLAIN}};
    struct Case {
        const char* name;
        double step;  // seconds the clock moves at each reading
        std::vector<std::string> reports;
    };
    // With steps of 0.01 s the middle report is held back; with 0.2 s enough time passes for it to
    // come too.
    const Case cases[] = {
        {"quick members", 0.01, {"(1/3 archivos)", "(3/3 archivos)"}},
        {"slow members", 0.2, {"(1/3 archivos)", "(2/3 archivos)", "(3/3 archivos)"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        double now = 1000.0;
        // The clock moves only when it is read, so the result doesn't depend on the machine's
        // speed. It refers to this row's `now`, and the next row replaces it before staging again.
        options.clock = [&now, step = row.step] { return now += step; };
        texts.clear();
        stage(publish_zip(three));
        std::vector<std::string> expected;
        for (const auto& report : row.reports) {
            expected.push_back("Instalando actualización... " + report);
        }
        EXPECT_EQ(extraction_texts(), expected);
    }
}

TEST_F(StageTest, WithoutProgressTheSameWorkIsDone) {
    const auto info = publish_zip({{"Top/TarveloPro", "x", EXEC}});
    bool clock_read = false;
    options.clock = [&] {
        clock_read = true;
        return 0.0;
    };
    // Called directly because `stage` always passes a callback, and the case here is an empty one.
    EXPECT_EQ(download_and_stage_update(info, {}, options), staging / "Top");
    EXPECT_EQ(testkit::read_file(staging / "Top" / "TarveloPro"), "x");
    EXPECT_FALSE(clock_read);
}

}  // namespace
}  // namespace tarvelo::core
