#include "core/crash_log.h"

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"

namespace tarvelo::core {
namespace {

std::string stamp_of(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

const std::string RULE(60, '=');

TEST(CrashLog, RecordLayoutUsesCrLfEverywhere) {
    const std::time_t when = 1'700'000'000;
    EXPECT_EQ(format_crash_record(CRASH_HEADER, when, "  frame one\nstd::runtime_error: boom\n"),
              "\r\n" + RULE + "\r\nCRASH at " + stamp_of(when) + "\r\n" + RULE +
                  "\r\n  frame one\r\nstd::runtime_error: boom\r\n\r\n");
    // A trace without a final line break gets one; a CR LF stays one line break.
    EXPECT_EQ(format_crash_record(STARTUP_CRASH_HEADER, when, "a\r\nb"),
              "\r\n" + RULE + "\r\nSTARTUP CRASH at " + stamp_of(when) + "\r\n" + RULE +
                  "\r\na\r\nb\r\n\r\n");
}

TEST(CrashLog, RecordsAreAppendedAndExistingContentKept) {
    platform::TempDir dir;
    const auto log = dir.path() / "crash.log";
    testkit::write_file(log, "old\r\n");
    append_crash_record(log, CRASH_HEADER, "T: one\n");
    append_crash_record(log, STARTUP_CRASH_HEADER, "T: two\n");

    const std::string content = testkit::read_file(log);
    ASSERT_EQ(content.rfind("old\r\n\r\n" + RULE + "\r\nCRASH at ", 0), 0u);
    // Two records in a row are separated by two empty lines.
    EXPECT_NE(content.find("T: one\r\n\r\n\r\n" + RULE + "\r\nSTARTUP CRASH at "),
              std::string::npos);
    EXPECT_TRUE(content.ends_with("T: two\r\n\r\n"));
}

TEST(CrashLog, UnwritableLogIsIgnored) {
    EXPECT_NO_THROW(append_crash_record("/proc/no/such/crash.log", CRASH_HEADER, "x\n"));
}

TEST(CrashLog, PathIsInTheDataFolderWhichIsCreated) {
    platform::TempDir home;
    testkit::ScopedEnv home_env("HOME", home.path().string());
    testkit::ScopedEnv data_env("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(get_crash_log_path(), home.path() / ".local/share/TarveloPro/crash.log");
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / ".local/share/TarveloPro"));
}

TEST(CrashLog, BoxTextHasSixLines) {
    EXPECT_EQ(crash_box_text(STARTUP_BOX_FIRST_LINE, "std::logic_error", "", "/d/crash.log"),
              "Error al iniciar la aplicación:\n\nstd::logic_error: \n\n"
              "El registro de errores se guardó en:\n/d/crash.log");
}

}  // namespace
}  // namespace tarvelo::core
