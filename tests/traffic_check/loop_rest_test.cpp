// When the check's loop sleeps and when it spins.
#include "traffic_check/loop_rest.h"

#include <gtest/gtest.h>

#include <string>

namespace traffic_check {
namespace {

constexpr RestLimits kLimits{100, 150, 5000, 1000};

struct RestCase {
    const char* name;
    LoopState state;
    uint64_t rest;
    friend void PrintTo(const RestCase& c, std::ostream* os) { *os << c.name; }
};

class Rest : public testing::TestWithParam<RestCase> {};

TEST_P(Rest, SleepsOnlyWhereNothingNeedsPrecision) {
    EXPECT_EQ(rest_before_next_job(GetParam().state, kLimits), GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rest,
    testing::Values(
        // Next send at 1000, nothing on its way: sleep until the margin before it.
        RestCase{"until_the_next_send", {0, {1000, 2000}, {0, 0}, {true, true}}, 900},
        RestCase{"a_send_due_now_is_not_slept_over", {500, {400, 2000}, {0, 0}, {true, true}}, 0},
        RestCase{"a_gap_shorter_than_the_shortest_sleep_is_spun", {0, {240, 2000}, {0, 0}, {true, true}}, 0},
        RestCase{"never_longer_than_the_longest", {0, {90000, 90000}, {0, 0}, {true, true}}, 5000},
        // A frame due to arrive at 400 wakes the loop before the send at 1000.
        RestCase{"until_a_frame_is_due_to_arrive", {0, {1000, 1000}, {400, 0}, {false, true}}, 300},
        RestCase{"an_arrival_due_now_is_polled_for", {390, {1000, 1000}, {400, 0}, {false, true}}, 0},
        RestCase{"an_overdue_frame_is_polled_for", {900, {5000, 5000}, {400, 0}, {false, true}}, 0},
        // Late beyond the limit: no longer polled for, the loop sleeps to its next send.
        RestCase{"a_frame_late_past_the_limit_is_not_polled_for", {1500, {5000, 5000}, {400, 0}, {false, true}}, 3400},
        RestCase{"an_arrived_frame_does_not_wake_it", {0, {1000, 1000}, {400, 400}, {true, true}}, 900}),
    [](const testing::TestParamInfo<RestCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace traffic_check
