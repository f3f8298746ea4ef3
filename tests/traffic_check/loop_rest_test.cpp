// How long the check's loop sleeps: never 0, never past its longest rest.
#include "traffic_check/loop_rest.h"

#include <gtest/gtest.h>

#include <string>

namespace traffic_check {
namespace {

constexpr RestLimits kLimits{500, 2000};

struct RestCase {
    const char* name;
    uint64_t now;
    uint64_t next_due;
    uint64_t rest;
    friend void PrintTo(const RestCase& c, std::ostream* os) { *os << c.name; }
};

class Rest : public testing::TestWithParam<RestCase> {};

TEST_P(Rest, SleepsUntilTheNextFrameWithinItsBounds) {
    EXPECT_EQ(rest_before(GetParam().now, GetParam().next_due, kLimits), GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rest,
    testing::Values(RestCase{"until_the_next_frame", 1000, 2200, 1200},
        // Due soon, now or long ago: the least rest, never a spin.
        RestCase{"a_frame_due_sooner_waits_the_least_rest", 1000, 1100, 500},
        RestCase{"a_frame_due_now_waits_the_least_rest", 1000, 1000, 500},
        RestCase{"a_frame_overdue_waits_the_least_rest", 5000, 1000, 500},
        RestCase{"never_longer_than_the_longest", 0, 90000, 2000},
        RestCase{"nothing_due_the_longest", 0, kNothingDue, 2000}),
    [](const testing::TestParamInfo<RestCase>& info) { return std::string(info.param.name); });

TEST(Rest, LimitsOfZeroStillSleep) {
    EXPECT_EQ(rest_before(10, 5, RestLimits{0, 0}), 1u);
}

TEST(Rest, ThePlatformsLimitsNeverSpinAndStayBounded) {
    const RestLimits limits = rest_limits();
    EXPECT_GT(limits.least_ns, 0u);
    EXPECT_LE(limits.least_ns, limits.longest_ns);
    // The error counters are read every 10 ms: the loop wakes more often than that.
    EXPECT_LT(limits.longest_ns, 10'000'000u);
}

}  // namespace
}  // namespace traffic_check
