// An echo host's window: what the answers show the pace needs, within the
// frames allowed, and not moved by a peer that stalls for a moment.
#include "traffic_check/answer_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace traffic_check {
namespace {

constexpr uint64_t kPause = 1'000'000;     // a frame every millisecond
constexpr uint64_t kLoopRest = 2'000'000;  // the loop looks at least every 2 ms

struct WindowCase {
    const char* name;
    uint32_t most;
    std::vector<uint64_t> round_trips_ns;  // answered, in this order
    uint32_t size;
    friend void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
};

class Window : public testing::TestWithParam<WindowCase> {};

TEST_P(Window, IsTwiceTheQuickestRoundTripAndTheLoopsRestInFrames) {
    AnswerWindow window(GetParam().most);
    window.set_pace(kPause, kLoopRest);
    for (const uint64_t round_trip : GetParam().round_trips_ns) window.answered(round_trip);
    EXPECT_EQ(window.size(), GetParam().size);
    EXPECT_GE(window.widest(), window.size());
}

std::vector<uint64_t> times(size_t n, uint64_t round_trip) { return std::vector<uint64_t>(n, round_trip); }

std::vector<uint64_t> then(std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(Cases, Window,
    testing::Values(
        // Before any answer: the least, so that a peer that never answers
        // gets no more than its FIFO holds.
        WindowCase{"before_any_answer_the_least", 50, {}, AnswerWindow::kLeast},
        // 2 x 0.3 ms + 2 ms: 3 frames, fewer than the least.
        WindowCase{"a_quick_link_keeps_the_least", 50, times(16, 300'000), AnswerWindow::kLeast},
        // 2 x 2.5 ms + 2 ms: 7 frames.
        WindowCase{"a_round_trip_rounds_up_to_whole_frames", 50, times(16, 2'500'000), 7},
        WindowCase{"a_part_of_a_frame_is_a_frame", 50, times(16, 2'600'000), 8},
        // A 20 ms delay: the window widens to it with the first answer.
        WindowCase{"a_long_delay_widens_it_at_once", 50, {20'000'000}, 42},
        WindowCase{"never_more_than_allowed", 50, times(16, 900'000'000), 50},
        WindowCase{"fewer_allowed_than_the_least", 2, {}, 2},
        // A peer away for 30 ms: the frames sent meanwhile come back late,
        // and the quickest of the recent answers is as quick as before.
        WindowCase{
            "a_stall_leaves_it_narrow", 50, then(times(12, 500'000), times(4, 30'000'000)), AnswerWindow::kLeast},
        WindowCase{"one_quick_answer_among_sixteen_is_enough", 50, then(times(15, 30'000'000), {500'000}),
            AnswerWindow::kLeast},
        // A link that became slow for good: once the quick answers have
        // left the recent ones, the window follows.
        WindowCase{"it_follows_a_link_that_slowed_down", 50, then(times(16, 500'000), times(16, 10'000'000)), 22},
        WindowCase{"not_before_the_last_quick_answer_is_old", 50, then(times(16, 500'000), times(15, 10'000'000)),
            AnswerWindow::kLeast},
        WindowCase{"and_narrows_at_once_when_it_is_quick_again", 50, then(times(16, 10'000'000), {500'000}),
            AnswerWindow::kLeast}));

TEST(Window, WithoutAPaceIsAllAllowedAndRemembersItsWidest) {
    AnswerWindow window(30);
    EXPECT_EQ(window.size(), 30u);  // nothing paces the host: the frames allowed
    window.set_pace(kPause, 0);
    EXPECT_EQ(window.size(), AnswerWindow::kLeast);
    for (int i = 0; i < 16; ++i) window.answered(5'000'000);
    EXPECT_EQ(window.size(), 10u);  // without a rest, twice the round trip
    window.answered(100'000);
    EXPECT_EQ(window.size(), AnswerWindow::kLeast);
    EXPECT_EQ(window.widest(), 10u);  // since the pace was set
}

}  // namespace
}  // namespace traffic_check
