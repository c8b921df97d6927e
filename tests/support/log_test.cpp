#include "support/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"

namespace tarvelo::support {
namespace {

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        set_log_sink([this](std::string_view line) { lines.emplace_back(line); });
        set_log_level(LogLevel::info);
    }
    void TearDown() override { set_log_sink({}); }

    std::vector<std::string> lines;
};

TEST_F(LogTest, ALineNamesLevelModuleAndJob) {
    const Logger log("recorder");
    log.warn("device gone", 12);
    log.info("started");
    ASSERT_EQ(lines.size(), 2u);
    // "YYYY-MM-DD HH:MM:SS.mmm " is 24 characters.
    EXPECT_EQ(lines[0].substr(23), " WARN recorder#12: device gone");
    EXPECT_EQ(lines[1].substr(23), " INFO recorder: started");
}

TEST_F(LogTest, LevelsAboveTheSetOneAreDropped) {
    const Logger log("x");
    log.debug("hidden");
    set_log_level(LogLevel::debug);
    log.debug("shown");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("shown"), std::string::npos);
}

TEST_F(LogTest, OneEventStaysOneLine) {
    Logger("x").error("first\r\nsecond\nthird");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("first\\nsecond\\nthird"), std::string::npos);
}

TEST_F(LogTest, AddedRedactorsRun) {
    add_log_redactor([](std::string text) {
        const auto at = text.find("hunter2");
        if (at != std::string::npos)
            text.replace(at, 7, "***");
        return text;
    });
    Logger("x").info("password hunter2 used");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("hunter2"), std::string::npos);
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FileLogSinkTest, AppendsLinesAndSetsABigFileAside) {
    testkit::TempDir dir;
    const auto path = dir / "tarvelo.log";
    file_log_sink(path, 100)("first");
    file_log_sink(path, 100)("second");  // a new start appends
    EXPECT_EQ(read_text(path), "first\nsecond\n");

    const std::string big(150, 'x');
    file_log_sink(path, 100)(big);
    const LogSink after_restart = file_log_sink(path, 100);
    after_restart("third");
    EXPECT_EQ(read_text(path), "third\n");
    EXPECT_EQ(read_text(dir / "tarvelo.log.old"), "first\nsecond\n" + big + "\n");
    EXPECT_THROW(file_log_sink(dir / "no-such-folder" / "x.log", 100), std::runtime_error);
}

TEST(RedactSecretsTest, HidesTokensAndAddressPasswords) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://api.telegram.org/bot123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/getMe",
         "https://api.telegram.org/bot<token>/getMe"},
        {"token 123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw.", "token <token>."},
        {"ratio 1920:1080 and 12:30", "ratio 1920:1080 and 12:30"},
        {"short 123456:abc", "short 123456:abc"},
        {"https://user:secret@host/x", "https://user:<hidden>@host/x"},
        {"https://host:8080/x@y", "https://host:8080/x@y"},
        {"https://user@host/x", "https://user@host/x"},
        {"plain text", "plain text"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(redact_secrets(c.in), c.out);
    }
}

}  // namespace
}  // namespace tarvelo::support
