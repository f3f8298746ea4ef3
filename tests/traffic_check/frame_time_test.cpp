// When the bus delivered a frame, read from its record's stamp, or from
// when the loop took it where the stamp cannot be believed.
#include "traffic_check/frame_time.h"

#include <gtest/gtest.h>

#include <string>

namespace traffic_check {
namespace {

constexpr uint64_t kStarted = 7'000'000'000;  // the channel's start returned then
constexpr uint64_t kWrapNs = (uint64_t{1} << 32) * 1000;

struct TimeCase {
    const char* name;
    uint32_t stamp_us;
    uint64_t taken_ns;
    uint64_t sent_ns;
    uint64_t expected_ns;
    bool from_stamp;
    friend void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }
};

class ReadingAStamp : public testing::TestWithParam<TimeCase> {};

TEST_P(ReadingAStamp, GivesTheBusTimeOrTheTaking) {
    const TimeCase& c = GetParam();
    const FrameTime time = frame_time(c.stamp_us, kStarted, c.taken_ns, c.sent_ns);
    EXPECT_EQ(time.ns, c.expected_ns);
    EXPECT_EQ(time.from_stamp, c.from_stamp);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadingAStamp,
    testing::Values(
        // Sent 1 s after the start, on the bus 250 us later, taken 3 ms after that.
        TimeCase{"the_stamp_between_hand_over_and_taking", 1'000'250, kStarted + 1'003'250'000,
            kStarted + 1'000'000'000, kStarted + 1'000'250'000, true},
        // The start call's length makes a stamp read a little late: never after the taking.
        TimeCase{"a_stamp_a_little_after_the_taking_is_the_taking", 2'000'500, kStarted + 2'000'000'000,
            kStarted + 1'999'000'000, kStarted + 2'000'000'000, true},
        TimeCase{"a_stamp_a_little_before_the_hand_over_is_the_hand_over", 999'600, kStarted + 1'001'000'000,
            kStarted + 1'000'000'000, kStarted + 1'000'000'000, true},
        // A device that stamps nothing: timed by the taking.
        TimeCase{"a_stamp_of_zero_long_after_the_start", 0, kStarted + 5'000'000'000, kStarted + 4'999'000'000,
            kStarted + 5'000'000'000, false},
        TimeCase{"a_stamp_far_in_the_future", 3'000'000'000u, kStarted + 5'000'000'000, kStarted + 4'999'000'000,
            kStarted + 5'000'000'000, false},
        TimeCase{"a_stamp_far_before_the_hand_over", 1'000'000, kStarted + 5'000'000'000, kStarted + 4'999'000'000,
            kStarted + 5'000'000'000, false},
        // After the 32-bit count wrapped, once and twice.
        TimeCase{"after_one_wrap", 100, kStarted + kWrapNs + 1'000'000, kStarted + kWrapNs - 500'000,
            kStarted + kWrapNs + 100'000, true},
        TimeCase{"after_two_wraps", 4'000, kStarted + 2 * kWrapNs + 5'000'000, kStarted + 2 * kWrapNs + 1'000'000,
            kStarted + 2 * kWrapNs + 4'000'000, true},
        // Just before a wrap, taken just after it.
        TimeCase{"sent_before_a_wrap_taken_after_it", UINT32_MAX, kStarted + kWrapNs + 2'000'000,
            kStarted + kWrapNs - 10'000, kStarted + kWrapNs - 1000, true},
        // No hand-over known: between the start and the taking.
        TimeCase{"no_hand_over_known", 40, kStarted + 1'000'000, 0, kStarted + 40'000, true},
        // Taken before the start returned (a clock that cannot be): the taking.
        TimeCase{"taken_before_the_start", 10, kStarted - 5, 0, kStarted - 5, false}),
    [](const testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace traffic_check
