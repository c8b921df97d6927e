#include "core/updater/version.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvelo::core {
namespace {

TEST(VersionTuple, KeepsTheDigitsOfEachDotSeparatedPart) {
    struct Case {
        const char* text;
        VersionNumber expected;
    };
    const Case cases[] = {
        {"1.1.12", {"1", "1", "12"}},
        {"v1.2", {"1", "2"}},
        {"1.2-beta", {"1", "2"}},
        {"1.2.10b3", {"1", "2", "103"}},
        {"", {"0"}},
        {"beta", {"0"}},
        {"1..2", {"1", "0", "2"}},
        {"007.1", {"7", "1"}},
        {"  1.3 \n", {"1", "3"}},
        {"1.", {"1", "0"}},
        {"1.00", {"1", "0"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(version_tuple(row.text), row.expected);
    }
}

TEST(IsNewer, ComparesNumbersByValueAtAnyLength) {
    const std::string forty_nines(40, '9');
    const std::string forty_one = "1" + std::string(40, '0');
    struct Case {
        std::string remote;
        std::string local;
        bool newer;
    };
    const Case cases[] = {
        {"1.1.12", "1.1.9", true},
        {"1.1.9", "1.1.12", false},
        {"1.1.12", "1.1.12", false},
        {"1.2-beta", "1.2", false},
        {"1.2.0", "1.2", true},
        {"1.1.12.0", "1.1.12", true},
        {"1.1.12", "1.1.12.0", false},
        {"v2", "1.99.99", true},
        {"", "0", false},
        {"007.1", "7.0.5", true},
        {" 1.1.13 ", "1.1.12", true},
        // Digit runs longer than any integer type: no overflow, no wrap-around.
        {"1." + forty_one, "1." + forty_nines, true},
        {"1." + forty_nines, "1." + forty_one, false},
        {"1.000" + forty_nines, "1." + forty_nines, false},
        {forty_nines + ".1", forty_nines + ".0", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.remote + " against " + row.local);
        EXPECT_EQ(is_newer(row.remote, row.local), row.newer);
    }
}

TEST(IsNewer, ComparesWithTheProgramsOwnVersionByDefault) {
    EXPECT_TRUE(is_newer("1.1.13"));
    EXPECT_FALSE(is_newer(std::string(APP_VERSION)));
}

}  // namespace
}  // namespace tarvelo::core
