#include "support/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarvelo::support {
namespace {

TEST(DecodeBase64, TakesOnlyStrictPaddedText) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"", std::string()},
        {"QQ==", std::string("A")},
        {"QUI=", std::string("AB")},
        {"QUJD", std::string("ABC")},
        {"+/8=", std::string("\xfb\xff")},
        {"AAAA", std::string(3, '\0')},
        {"QQ", std::nullopt},      // unpadded
        {"QR==", std::nullopt},    // bits left in the padding
        {"QQ=A", std::nullopt},    // padding inside
        {"Q===", std::nullopt},    // too much padding
        {"QU I", std::nullopt},    // white space
        {"QUJD\n", std::nullopt},  // a line end
        {"QU-_", std::nullopt},    // the URL alphabet
        {"====", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(decode_base64(row.text), row.bytes);
    }
}

}  // namespace
}  // namespace tarvelo::support
