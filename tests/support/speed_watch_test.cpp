#include "support/speed_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvelo::support {
namespace {

using namespace std::chrono_literals;

// The first reading at which the watch gives up, in ms from the start; -1 for none.
int gives_up_at(SpeedFloor floor, const std::vector<std::pair<int, std::uint64_t>>& readings) {
    const auto start = SpeedWatch::Clock::time_point{} + 1h;
    SpeedWatch watch(floor, start);
    for (const auto& [ms, bytes] : readings) {
        if (!watch.keeps_up(bytes, start + std::chrono::milliseconds(ms)))
            return ms;
    }
    return -1;
}

TEST(SpeedWatch, GivesUpAfterAWholeWindowBelowTheFloor) {
    const SpeedFloor floor{.bytes_per_second = 1000, .window = 2s};
    const struct {
        const char* name;
        std::vector<std::pair<int, std::uint64_t>> readings;
        int expected;
    } rows[] = {
        {"nothing ever comes", {{500, 0}, {1999, 0}, {2000, 0}}, 2000},
        {"steady above the floor", {{1000, 1500}, {2000, 3000}, {3000, 4500}, {9000, 13500}}, -1},
        {"a trickle below it", {{1000, 500}, {2000, 999}, {2500, 1200}}, 2000},
        {"a burst, then a stall",
         {{100, 50000}, {2000, 50000}, {2099, 50000}, {2100, 50000}},
         2100},
        {"slow at first, then fast enough", {{1900, 1000}, {1950, 2000}, {3900, 4000}}, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gives_up_at(floor, row.readings), row.expected);
    }
}

TEST(SpeedWatch, AFloorOfNothingNeverGivesUpAndTheTextNamesTheFloor) {
    EXPECT_EQ(gives_up_at({.bytes_per_second = 0, .window = 1s}, {{1000, 0}, {60000, 0}}), -1);
    EXPECT_EQ(SpeedWatch({.bytes_per_second = 1024, .window = 60s}).failure_text(),
              "Less than 1024 bytes a second arrived for 60 s");
}

}  // namespace
}  // namespace tarvelo::support
