#include "core/voice/sec_ms_gec.h"

#include <gtest/gtest.h>

namespace tarvelo::core::voice {
namespace {

using std::chrono::system_clock;

constexpr std::string_view TOKEN = "6A5AA1D4EAFF4E9FB37E23D68491D6F4";

system_clock::time_point at(double unix_seconds) {
    return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
        std::chrono::duration<double>(unix_seconds)));
}

TEST(SecMsGec, MatchesTheServiceVectors) {
    struct Case {
        double unix_seconds;
        const char* token;
    };
    const Case cases[] = {
        {0, "52BC7A17B50DFEC9-28C4394775C8751CD2F6859C030C06DB1489ACAB3B3A7651831FC26895177ED6"},
        {1700000000,
         "2CD23A2CA0B2595A-F3C846C370E05F9CC83ACC5F995C5F5D87A4D0F14CE8936A0F902E64099E38A2"},
        {1760844000,
         "434526ADA1E68E26-C92033D2240DBA7C3466B92AD2DA2E948EED9C269CA22273A21597B64878E33B"},
        // Any time within the same five minutes gives the same token.
        {1760844137.31,
         "434526ADA1E68E26-C92033D2240DBA7C3466B92AD2DA2E948EED9C269CA22273A21597B64878E33B"},
        {1760844299.99,
         "434526ADA1E68E26-C92033D2240DBA7C3466B92AD2DA2E948EED9C269CA22273A21597B64878E33B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unix_seconds);
        EXPECT_EQ(sec_ms_gec(at(c.unix_seconds), TOKEN), c.token);
    }
    EXPECT_NE(sec_ms_gec(at(1760844300), TOKEN), cases[2].token);
    EXPECT_NE(sec_ms_gec(at(1760844000), "6A5AA1D4EAFF4E9FB37E23D68491D6F5"), cases[2].token);
}

TEST(SecMsGec, SkewFollowsTheServerAndAddsUp) {
    ClockSkew skew;
    EXPECT_EQ(skew.get(), system_clock::duration::zero());
    skew.adjust(at(5000), at(1400));
    EXPECT_EQ(skew.get(), std::chrono::seconds(3600));
    // Already corrected by an hour, the local clock then reads 10 s behind the server.
    skew.adjust(at(9010), at(5400));
    EXPECT_EQ(skew.get(), std::chrono::seconds(3610));
}

}  // namespace
}  // namespace tarvelo::core::voice
