/*
 * Tests the JSON settings store against real files in a temporary folder. A test usually puts
 * bytes in place first and then builds a Settings on them, because the file is read at
 * construction. It then reads or sets values and compares the file byte for byte, or opens a
 * second Settings to see what was really saved. The cases cover defaults, unusable files that are
 * kept aside at the first save, the exact output format, and saves that fail or break off.
 */
#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <optional>

#include "platform/folders.h"
#include "support/log.h"
#include "testkit/files.h"

namespace tarvelo::core {
namespace {

using nlohmann::ordered_json;
using testkit::read_file;
using testkit::write_file;

class SettingsTest : public ::testing::Test {
  protected:
    platform::TempDir dir;
    // Built from dir, so it has to be declared after it. Nothing exists at this path until a test
    // creates it.
    std::filesystem::path file = dir.path() / "settings.json";
};

TEST_F(SettingsTest, MissingFileReadsDefaultsAndFirstSetWritesOnlyThatKey) {
    Settings settings(file);
    // The default is handed back but not stored, which is why the file written below holds just
    // hide_welcome.
    EXPECT_EQ(settings.get("language", "es"), "es");
    EXPECT_FALSE(std::filesystem::exists(file));

    settings.set("hide_welcome", true);
    EXPECT_EQ(read_file(file), "{\n  \"hide_welcome\": true\n}");
}

TEST_F(SettingsTest, UnusableFilesGiveAnEmptyStoreAndAreKeptAsideAtTheFirstSave) {
    // The list, the number and null are valid JSON but not objects, so they count as unusable too.
    // In the UTF-8 case, byte C3 announces a second byte that 28 cannot be.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"truncated", "{\"language\": "},
        {"a list", "[\"language\"]"},
        {"a number", "42"},
        {"null", "null"},
        {"invalid UTF-8", "{\"language\": \"\xC3\x28\"}"},
    };
    // The cases share one folder, so the copies pile up and each round must add exactly one.
    std::size_t kept = 0;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        write_file(file, bytes);
        Settings settings(file);
        EXPECT_EQ(settings.get("language", "es"), "es");
        // Opening and reading leave the bad file untouched; the first set is what moves its bytes
        // aside.
        EXPECT_EQ(read_file(file), bytes);

        settings.set("language", "fr");
        EXPECT_EQ(read_file(file), "{\n  \"language\": \"fr\"\n}");
        const auto copies = testkit::aside_copies(file);
        ASSERT_EQ(copies.size(), ++kept);
        EXPECT_EQ(read_file(copies.back()), bytes);
        settings.set("language", "de");
        EXPECT_EQ(testkit::aside_copies(file).size(), kept);  // only before the first save
    }
}

TEST_F(SettingsTest, AByteOrderMarkIsPassedOverAndTheValuesKept) {
    write_file(file, "\xEF\xBB\xBF{\"language\": \"en\", \"download_folder\": \"/v\"}");
    Settings settings(file);
    EXPECT_EQ(settings.get("language", "es"), "en");
    settings.set("hide_welcome", true);
    // The three mark bytes are gone after the save. The file was readable, so no copy is kept
    // aside.
    EXPECT_EQ(read_file(file),
              "{\n  \"language\": \"en\",\n  \"download_folder\": \"/v\",\n  \"hide_welcome\": "
              "true\n}");
    EXPECT_TRUE(testkit::aside_copies(file).empty());
}

TEST_F(SettingsTest, AFolderInThePlaceOfTheFileIsMovedAsideAtTheFirstSave) {
    // The folder has something in it, so the check below can tell that it was moved whole and not
    // replaced by an empty one.
    std::filesystem::create_directories(file / "inside");
    Settings settings(file);
    settings.set("language", "en");
    EXPECT_EQ(Settings(file).get("language"), "en");
    const auto copies = testkit::aside_copies(file);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(copies[0] / "inside"));
}

// A settings.json that cannot be read at all must not stop the program from starting.
TEST_F(SettingsTest, AFileThatCannotBeReadGivesAnEmptyStoreAndALogLine) {
    std::vector<std::string> lines;
    support::set_log_sink([&](std::string_view line) { lines.emplace_back(line); });
    // The pipe has no writer, and a plain blocking open for reading would wait for one forever, so
    // this case also shows that the constructor does not hang.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a folder", [&] { std::filesystem::create_directory(file); }},
        // Every read of the process's own memory at offset 0 fails with EIO.
        {"a read error", [&] { std::filesystem::create_symlink("/proc/self/mem", file); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        // Clears what the last round made. For the symlink this removes the link and not its
        // target.
        std::filesystem::remove_all(file);
        lines.clear();
        make();
        // An optional lets the construction happen inside the no-throw check while the object
        // stays usable after it.
        std::optional<Settings> settings;
        ASSERT_NO_THROW(settings.emplace(file));
        EXPECT_EQ(settings->get("language", "es"), "es");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("WARN settings: Could not read " + file.string()),
                  std::string::npos)
            << lines[0];
    }
    // The sink refers to the local lines, so it is taken out before they go away.
    support::set_log_sink({});
}

TEST_F(SettingsTest, PresentKeyWinsOverDefaultEvenWhenNullEmptyOrFalse) {
    write_file(file, R"({"language": null, "download_folder": "", "hide_welcome": false})");
    Settings settings(file);
    EXPECT_TRUE(settings.get("language", "es").is_null());
    EXPECT_EQ(settings.get("download_folder", "/x"), "");
    EXPECT_EQ(settings.get("hide_welcome", true), false);
    // Without a default a missing key reads as null, just like a key stored as null.
    EXPECT_EQ(settings.get("missing"), nullptr);
}

TEST_F(SettingsTest, ExactBytesKeepOrderUnknownValuesAndNonAscii) {
    write_file(file, "{\"language\":\"es\",\"extra\":[1,{\"a\":null}],\"hide_welcome\":false}");
    Settings settings(file);
    // A key already in the file keeps its place when it is set; new keys go to the end in the
    // order they are set.
    settings.set("hide_welcome", true);
    settings.set("download_folder", "C:\\Users\\José\\Vídeos");
    settings.set("note", "tab\there\nline\x01 \"quoted\" 日本");
    EXPECT_EQ(read_file(file),
              "{\n"
              "  \"language\": \"es\",\n"
              "  \"extra\": [\n"
              "    1,\n"
              "    {\n"
              "      \"a\": null\n"
              "    }\n"
              "  ],\n"
              "  \"hide_welcome\": true,\n"
              "  \"download_folder\": \"C:\\\\Users\\\\José\\\\Vídeos\",\n"
              "  \"note\": \"tab\\there\\nline\\u0001 \\\"quoted\\\" 日本\"\n"
              "}");
    EXPECT_EQ(Settings(file).get("download_folder"), "C:\\Users\\José\\Vídeos");
}

TEST_F(SettingsTest, EmptyStoreIsWrittenAsBraces) {
    EXPECT_EQ(Settings::serialize(ordered_json::object()), "{}");
}

TEST_F(SettingsTest, FailedSaveKeepsTheValueInMemory) {
    Settings settings(file);
    // With its folder gone the save cannot succeed, and set must neither throw nor drop the value.
    std::filesystem::remove_all(dir.path());
    settings.set("language", "de");
    EXPECT_EQ(settings.get("language", "es"), "de");
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A save that breaks off while writing (here: the file-size limit is hit) must leave
// the previous settings.json whole and no temporary file behind.
TEST_F(SettingsTest, WriteInterruptedBeforeTheRenameLeavesTheOldFileIntact) {
    const std::string original = "{\n  \"language\": \"en\"\n}";
    write_file(file, original);

    // The size limit would hit every later write of the process, so it is set in a child. That
    // child leaves through _exit, which skips destructors and so keeps it from deleting the
    // parent's temporary folder.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The signal's default action would kill the child. Ignored, it lets the write fail with
        // an error that the store has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // The 22-byte original fits in 64 bytes, but the new content with its 4096 letters does
        // not, so writing stops partway.
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Settings settings(file);
        settings.set("download_folder", std::string(4096, 'x'));
        ::_exit(settings.get("download_folder").is_string() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if a signal killed the child, in which case the exit code below would mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(read_file(file), original);
    EXPECT_EQ(testkit::count_entries(dir.path()), 1u);
    EXPECT_EQ(Settings(file).get("language"), "en");
}

TEST_F(SettingsTest, TypedReadsFallBackOnOtherKinds) {
    write_file(file, R"({"hide_welcome": "yes", "telegram_token": 5, "language": "en"})");
    Settings settings(file);
    // Values are not converted: the text "yes" does not become true, nor the number 5 the text
    // "5".
    EXPECT_FALSE(settings.get_bool("hide_welcome", false));
    EXPECT_EQ(settings.get_text("telegram_token", ""), "");
    EXPECT_EQ(settings.get_text("language", "es"), "en");
}

}  // namespace
}  // namespace tarvelo::core
