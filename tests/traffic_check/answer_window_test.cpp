// An echo host's window: what the answers show the pace needs, within the
// frames allowed, and not widened by a peer that stalls for a moment.
#include "traffic_check/answer_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace traffic_check {
namespace {

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kPause = kMs;         // a frame every millisecond
constexpr uint64_t kLoopRest = 2 * kMs;  // the loop's slack: it looks at least every 2 ms

struct Answer {
    uint64_t round_trip_ns;
    uint64_t at_ns;
};

using Answers = std::vector<Answer>;

// n answers from at_ns on, a frame's pause apart, each round_trip_ns after its frame.
Answers answers(size_t n, uint64_t round_trip_ns, uint64_t at_ns) {
    Answers a;
    for (size_t i = 0; i < n; ++i) a.push_back({round_trip_ns, at_ns + i * kPause});
    return a;
}

Answers then(Answers a, const Answers& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct WindowCase {
    const char* name;
    uint32_t most;
    Answers answered;  // in this order
    uint32_t size;
    friend void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
};

class Window : public testing::TestWithParam<WindowCase> {};

TEST_P(Window, IsTwiceTheQuickestRoundTripOfTheLastSecondAndTheLoopsRestInFrames) {
    AnswerWindow window(GetParam().most);
    window.set_pace(kPause, kLoopRest);
    for (const Answer& a : GetParam().answered) window.answered(a.round_trip_ns, a.at_ns);
    EXPECT_EQ(window.size(), GetParam().size);
    EXPECT_GE(window.widest(), window.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, Window,
    testing::Values(
        // Before any answer: the least, so that a peer that never answers
        // gets no more than its FIFO holds.
        WindowCase{"before_any_answer_the_least", 50, {}, AnswerWindow::kLeast},
        // 2 x 0.3 ms + 2 ms: 3 frames, fewer than the least.
        WindowCase{"a_quick_link_keeps_the_least", 50, answers(100, 300'000, 0), AnswerWindow::kLeast},
        // 2 x 2.5 ms + 2 ms: 7 frames; 2 x 2.6 ms + 2 ms: a part of an 8th.
        WindowCase{"a_round_trip_in_whole_frames", 50, answers(100, 2'500'000, 0), 7},
        WindowCase{"a_part_of_a_frame_is_a_frame", 50, answers(100, 2'600'000, 0), 8},
        // A 20 ms delay: the window widens to it with the first answer.
        WindowCase{"a_long_delay_widens_it_at_once", 50, {{20 * kMs, 20 * kMs}}, 42},
        WindowCase{"never_more_than_allowed", 50, answers(10, 900 * kMs, 900 * kMs), 50},
        WindowCase{"fewer_allowed_than_the_least", 2, {}, 2},
        // A peer away for 30 ms, or the loop itself: every answer it held up
        // comes late, however many, and the quickest of the last second is
        // as quick as before.
        WindowCase{"a_stall_leaves_it_narrow", 50, then(answers(100, 500'000, 0), answers(40, 30 * kMs, 130 * kMs)),
            AnswerWindow::kLeast},
        // A link that became slow for good: a second after its last quick
        // answer, the window follows; not before.
        WindowCase{"it_follows_a_link_that_slowed_down", 50,
            then(answers(100, 500'000, 0), answers(1000, 10 * kMs, 100 * kMs)), 22},
        WindowCase{"not_before_the_last_quick_answer_is_a_second_old", 50,
            then(answers(100, 500'000, 0), answers(800, 10 * kMs, 100 * kMs)), AnswerWindow::kLeast},
        WindowCase{"and_narrows_at_once_when_it_is_quick_again", 50,
            then(answers(100, 10 * kMs, 0), answers(1, 500'000, 100 * kMs)), AnswerWindow::kLeast},
        // No answer for longer than the memory: the next one alone counts.
        WindowCase{"after_a_long_silence_the_new_answers_count", 50,
            then(answers(10, 500'000, 0), answers(1, 10 * kMs, 5000 * kMs)), 22}));

// Before any answer the slack alone sets it: a loop that hands frames over
// 4 ms ahead and rests up to 2 ms keeps 6 frames of a millisecond on their
// way even on a link that answers at once.
TEST(Window, BeforeAnyAnswerTheSlackAloneInFrames) {
    AnswerWindow window(50);
    window.set_pace(kPause, 6 * kMs);
    EXPECT_EQ(window.size(), 6u);
    window.answered(300'000, kMs);
    EXPECT_EQ(window.size(), 7u);  // 2 x 0.3 ms + 6 ms
    AnswerWindow at_a_slower_pace(50);
    at_a_slower_pace.set_pace(4 * kPause, 6 * kMs);
    EXPECT_EQ(at_a_slower_pace.size(), AnswerWindow::kLeast);  // 2 frames, fewer than the least
}

TEST(Window, WithoutAPaceIsAllAllowedAndRemembersItsWidest) {
    AnswerWindow window(30);
    EXPECT_EQ(window.size(), 30u);  // nothing paces the host: the frames allowed
    window.set_pace(kPause, 0);
    EXPECT_EQ(window.size(), AnswerWindow::kLeast);
    window.answered(5 * kMs, 5 * kMs);
    EXPECT_EQ(window.size(), 10u);  // without a rest, twice the round trip
    window.answered(100'000, 6 * kMs);
    EXPECT_EQ(window.size(), AnswerWindow::kLeast);
    EXPECT_EQ(window.widest(), 10u);  // since the pace was set
}

}  // namespace
}  // namespace traffic_check
