#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/downloader/failure_messages.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

namespace tarvelo::core {
namespace {

using Lines = std::vector<std::string>;

const std::string PRIVATE = "Este video es privado. Solo el propietario puede verlo.";
const std::string BOT =
    "YouTube detectó actividad inusual. Pulsa \"Actualizar yt-dlp\" en Configuración y "
    "reintenta. Si persiste, inicia sesión en YouTube en tu navegador.";

TEST(FailureMessages, ClassifyReadsErrorLinesInTableOrder) {
    struct Case {
        const char* name;
        Lines lines;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"private", {"[youtube] abc: Downloading", "ERROR: [youtube] abc: Private video"}, PRIVATE},
        {"first row wins",
         {"ERROR: Video unavailable. This video has been removed by the uploader"},
         "El video no está disponible. Puede haber sido eliminado por el autor."},
        {"429 before too many requests",
         {"ERROR: unable to download video data: HTTP Error 429: Too Many Requests"},
         "YouTube limitó las solicitudes temporalmente. Espera unos minutos e intenta de nuevo."},
        {"copyright in any case",
         {"error: blocked: COPYRIGHT claim", "ERROR: read timed out"},
         "El video fue bloqueado por reclamo de derechos de autor."},
        {"typographic apostrophe",
         {"ERROR: [youtube] x: Sign in to confirm you\u2019re not a bot."},
         BOT},
        {"a title is no error",
         {"[download] Destination: /d/My private video (copyright free).mp4",
          "ERROR: something else"},
         std::nullopt},
        {"no error line", {"[generic] private video"}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify_error(c.lines), c.message);
    }
}

TEST(FailureMessages, OutdatedYtdlpIsSeenOnlyInErrorLines) {
    EXPECT_TRUE(looks_like_outdated_ytdlp({"ERROR: [youtube] x: Unable to extract uploader id"}));
    EXPECT_TRUE(looks_like_outdated_ytdlp({"ERROR: Sign in to confirm you're NOT A BOT"}));
    EXPECT_TRUE(classify_error({"ERROR: Sign in to confirm you're NOT A BOT"}) == BOT);
    EXPECT_FALSE(looks_like_outdated_ytdlp({"[download] Destination: unable to extract.mp4"}));
    EXPECT_FALSE(looks_like_outdated_ytdlp({"ERROR: Private video"}));
    EXPECT_FALSE(looks_like_outdated_ytdlp({}));
}

TEST(FailureMessages, ReasonIsTheLastErrorLineWithoutItsPrefix) {
    const std::pair<Lines, std::optional<std::string>> cases[] = {
        {{"ERROR: first", "info", "  error:   second reason  "}, "second reason"},
        {{"ERRORS were found"}, "ERRORS were found"},
        {{"Error 7 without colon"}, "Error 7 without colon"},
        {{"ERROR:"}, ""},
        {{"[info] fine"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [lines, reason] : cases) {
        SCOPED_TRACE(lines.empty() ? "empty" : lines.front());
        EXPECT_EQ(extract_error_reason(lines), reason);
    }
}

TEST(FailureMessages, DebugRecordHasExactLinesWithCrLf) {
    EXPECT_EQ(format_download_debug({"/t/yt-dlp", "-o", "C:\\a b", "--", "https://x.com/1"},
                                    "https://x.com/1", 1, "line one\nline two", std::nullopt),
              "url: https://x.com/1\r\n"
              "cmd: ['/t/yt-dlp', '-o', 'C:\\\\a b', '--', 'https://x.com/1']\r\n"
              "returncode: 1\r\n"
              "--- output (last lines) ---\r\n"
              "line one\r\nline two\r\n");
    EXPECT_EQ(
        format_download_debug({}, "u", std::nullopt, "",
                              RunFailure{RunFailureKind::other, "std::runtime_error", "boom"}),
        "url: u\r\ncmd: []\r\nreturncode: None\r\nexception: std::runtime_error: boom\r\n"
        "--- output (last lines) ---\r\n\r\n");
}

TEST(FailureMessages, DebugRecordEscapesOddArgumentsAndHidesCredentials) {
    const std::string record = format_download_debug(
        {"it's", "a'\"b", "tab\there\nnew", "\xff"}, "https://me:secret@host.example/v?a=1", 2,
        "ERROR: https://me:secret@host.example/v failed", std::nullopt);
    EXPECT_EQ(record,
              "url: https://***@host.example/v?a=1\r\n"
              "cmd: [\"it's\", 'a\\'\"b', 'tab\\there\\nnew', '\\xff']\r\n"
              "returncode: 2\r\n"
              "--- output (last lines) ---\r\n"
              "ERROR: https://***@host.example/v failed\r\n");
    EXPECT_EQ(record.find("secret"), std::string::npos);
}

TEST(FailureMessages, LogReplacesTheFileWholeAndNeverThrows) {
    testkit::TempDir home;
    testkit::ScopedEnv data("XDG_DATA_HOME", home.path().string());
    log_download_debug({"a"}, "first", 1, "x");
    log_download_debug({"b"}, "second", 3, "y");
    EXPECT_EQ(testkit::read_file(home / "TarveloPro/download_debug.log"),
              format_download_debug({"b"}, "second", 3, "y", std::nullopt));

    testkit::write_file(home / "blocker", "a file where the data folder should be");
    testkit::ScopedEnv blocked("XDG_DATA_HOME", (home / "blocker").string());
    EXPECT_NO_THROW(log_download_debug({"c"}, "third"));
}

}  // namespace
}  // namespace tarvelo::core
