#include "traffic_check/checked_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace traffic_check {
namespace {

// What channel 1 receives of direction 0, as sequence numbers; 0 stands for
// a corrupted frame (sequence 5 with one data bit flipped), -1 for a foreign
// frame (another identifier).
struct Story {
    const char* name;
    std::vector<int> arrived;
    uint64_t sent;
    SequenceCounts expected;
};

class Sequences : public testing::TestWithParam<Story> {};

FrameRecord arriving(int what) {
    if (what == -1) {
        FrameRecord other = checked_frame(0, 1);
        other.id = 0x7FF;
        return other;
    }
    if (what == 0) {
        FrameRecord corrupted = checked_frame(0, 5);
        corrupted.data[6] ^= 0x10;
        return corrupted;
    }
    return checked_frame(0, static_cast<uint32_t>(what));
}

TEST_P(Sequences, AreCountedByWhatHappened) {
    const Story& story = GetParam();
    SequenceChecker checker(0);
    for (int what : story.arrived) checker.on_frame(arriving(what));
    const SequenceCounts c = checker.result(story.sent);
    const SequenceCounts& e = story.expected;
    EXPECT_EQ(c.received, e.received);
    EXPECT_EQ(c.lost, e.lost);
    EXPECT_EQ(c.duplicated, e.duplicated);
    EXPECT_EQ(c.reordered, e.reordered);
    EXPECT_EQ(c.corrupted, e.corrupted);
    EXPECT_EQ(c.foreign, e.foreign);
}

INSTANTIATE_TEST_SUITE_P(
    Stories, Sequences,
    testing::Values(Story{"all_in_order", {1, 2, 3, 4}, 4, {4, 0, 0, 0, 0, 0}},
                    Story{"one_lost_in_the_middle", {1, 2, 4}, 4, {3, 1, 0, 0, 0, 0}},
                    Story{"the_last_ones_never_came", {1, 2}, 5, {2, 3, 0, 0, 0, 0}},
                    Story{"nothing_came", {}, 3, {0, 3, 0, 0, 0, 0}},
                    Story{"one_twice", {1, 2, 2, 3}, 3, {3, 0, 1, 0, 0, 0}},
                    Story{"two_swapped", {1, 3, 2, 4}, 4, {4, 0, 0, 1, 0, 0}},
                    Story{"an_old_one_again_is_a_duplicate", {1, 2, 3, 1}, 3, {3, 0, 1, 0, 0, 0}},
                    // Sequence 5 arrives with its pattern hit: corrupted in its place, not also lost.
                    Story{"a_corrupted_frame_is_not_also_lost", {1, 2, 3, 4, 0}, 5, {4, 0, 0, 0, 1, 0}},
                    // After a gap it is not placed (its sequence number may be what was hit, and
                    // placing it would make every later frame look out of order): 4 and 5 are lost.
                    Story{"a_corrupted_frame_after_a_gap_is_not_placed", {1, 2, 3, 0}, 5, {3, 2, 0, 0, 1, 0}},
                    Story{"foreign_frames_hide_nothing", {1, -1, 2, -1, 3}, 4, {3, 1, 0, 0, 0, 2}}),
    [](const testing::TestParamInfo<Story>& info) { return std::string(info.param.name); });

TEST(CheckedFrame, EachDirectionHasItsOwnIdentifierAndPattern) {
    const FrameRecord a = checked_frame(0, 7);
    const FrameRecord b = checked_frame(1, 7);
    EXPECT_EQ(a.id, 0x120u);
    EXPECT_EQ(b.id, 0x121u);
    EXPECT_EQ(a.data_len, 8);
    EXPECT_EQ(a.data[0], 7);
    EXPECT_NE(std::memcmp(a.data + 4, b.data + 4, 4), 0);
    // A frame of the other direction is foreign to this one's checker.
    SequenceChecker checker(0);
    checker.on_frame(b);
    EXPECT_EQ(checker.result(0).foreign, 1u);
}

TEST(CheckedFrame, EverySingleBitFlipInTheDataIsCaught) {
    for (int bit = 0; bit < 64; ++bit) {
        FrameRecord frame = checked_frame(1, 1000);
        frame.data[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        SequenceChecker checker(1);
        checker.on_frame(frame);
        EXPECT_EQ(checker.result(0).corrupted, 1u) << "bit " << bit;
    }
}

}  // namespace
}  // namespace traffic_check
