// The kernel's wall-clock receive stamps carried over to the monotonic
// clock by their age, and the pair of clock readings that age is taken
// against.
#include "socketcan_device/receive_time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <string>

namespace socketcan_device {
namespace {

struct CarriedStamp {
    const char* name;
    uint64_t wall_stamp_ns;
    ClockPair now;
    uint64_t monotonic_ns;
};

class MonotonicTimeOf : public testing::TestWithParam<CarriedStamp> {};

TEST_P(MonotonicTimeOf, KeepsTheStampsAgeBeforeTheReading) {
    EXPECT_EQ(monotonic_time_of(GetParam().wall_stamp_ns, GetParam().now), GetParam().monotonic_ns);
}

// The wall clock far from the monotonic one, as on any host: 2026 against
// an uptime of an hour.
constexpr uint64_t kWall = 1'797'000'000'000'000'000;
constexpr uint64_t kUptime = 3'600'000'000'000;

INSTANTIATE_TEST_SUITE_P(Stamps, MonotonicTimeOf,
    testing::Values(CarriedStamp{"just_now", kWall, {kWall, kUptime}, kUptime},
        CarriedStamp{"a_millisecond_old", kWall - 1'000'000, {kWall, kUptime}, kUptime - 1'000'000},
        CarriedStamp{"one_nanosecond_old", kWall - 1, {kWall, kUptime}, kUptime - 1},
        // The wall clock was set back between the frame and the reading.
        CarriedStamp{"after_the_reading", kWall + 5'000'000, {kWall, kUptime}, kUptime},
        // Set forward: the frame looks older than the host has been up.
        CarriedStamp{"older_than_the_uptime", kWall - kUptime - 1, {kWall, kUptime}, 0},
        CarriedStamp{"exactly_the_uptime_old", kWall - kUptime, {kWall, kUptime}, 0}),
    [](const testing::TestParamInfo<CarriedStamp>& info) { return std::string(info.param.name); });

uint64_t read_ns(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

// Each clock of the pair lies between readings of that clock taken around
// it: the pair is of one moment, each from its own clock.
TEST(ReadClocks, EachFromItsOwnClockAtOneMoment) {
    const uint64_t wall_before = read_ns(CLOCK_REALTIME);
    const uint64_t monotonic_before = read_ns(CLOCK_MONOTONIC);
    const ClockPair pair = read_clocks();
    const uint64_t monotonic_after = read_ns(CLOCK_MONOTONIC);
    const uint64_t wall_after = read_ns(CLOCK_REALTIME);
    EXPECT_GE(pair.monotonic_ns, monotonic_before);
    EXPECT_LE(pair.monotonic_ns, monotonic_after);
    if (wall_after >= wall_before) {  // the wall clock was not set back meanwhile
        EXPECT_GE(pair.wall_ns, wall_before);
        EXPECT_LE(pair.wall_ns, wall_after);
    }
}

}  // namespace
}  // namespace socketcan_device
