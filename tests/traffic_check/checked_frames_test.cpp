#include "traffic_check/checked_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace traffic_check {
namespace {

// What channel 1 receives of direction 0, as sequence numbers; 0 stands for
// a corrupted frame (sequence 5 with one data bit flipped), -1 for a foreign
// frame (another identifier), -2 for sequence 3 cut to 4 bytes, -3 for a
// whole frame of an earlier rate (another tag), -4 for sequence 2 corrupted.
struct Story {
    const char* name;
    std::vector<int> arrived;
    uint64_t sent;
    SequenceCounts expected;
    friend void PrintTo(const Story& s, std::ostream* os) { *os << s.name; }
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
    if (what == -2) {
        FrameRecord cut = checked_frame(0, 3);
        cut.data_len = 4;
        return cut;
    }
    if (what == -3) return checked_frame(0, 1, 9);
    if (what == -4) {
        FrameRecord corrupted = checked_frame(0, 2);
        corrupted.data[7] ^= 0x01;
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
    EXPECT_EQ(c.late, e.late);
    EXPECT_EQ(c.foreign, e.foreign);
}

INSTANTIATE_TEST_SUITE_P(Stories, Sequences,
    testing::Values(Story{"all_in_order", {1, 2, 3, 4}, 4, {4, 0, 0, 0, 0, 0, 0}},
        Story{"one_lost_in_the_middle", {1, 2, 4}, 4, {3, 1, 0, 0, 0, 0, 0}},
        Story{"the_last_ones_never_came", {1, 2}, 5, {2, 3, 0, 0, 0, 0, 0}},
        Story{"nothing_came", {}, 3, {0, 3, 0, 0, 0, 0, 0}}, Story{"one_twice", {1, 2, 2, 3}, 3, {3, 0, 1, 0, 0, 0, 0}},
        Story{"two_swapped", {1, 3, 2, 4}, 4, {4, 0, 0, 1, 0, 0, 0}},
        Story{"an_old_one_again_is_a_duplicate", {1, 2, 3, 1}, 3, {3, 0, 1, 0, 0, 0, 0}},
        // Sequence 5 arrives with its pattern hit: corrupted in its place, not also lost.
        Story{"a_corrupted_frame_is_not_also_lost", {1, 2, 3, 4, 0}, 5, {4, 0, 0, 0, 1, 0, 0}},
        // After a gap it is not placed (its sequence number may be what was hit, and
        // placing it would make every later frame look out of order): 4 and 5 are lost.
        Story{"a_corrupted_frame_after_a_gap_is_not_placed", {1, 2, 3, 0}, 5, {3, 2, 0, 0, 1, 0, 0}},
        Story{"foreign_frames_hide_nothing", {1, -1, 2, -1, 3}, 4, {3, 1, 0, 0, 0, 0, 2}},
        // Cut short, its number still reads: corrupted in its place, not also lost.
        Story{"a_frame_cut_short_is_corrupted_not_lost", {1, 2, -2, 4}, 4, {3, 0, 0, 0, 1, 0, 0}},
        // A whole and a corrupted copy of one frame count the same in either order.
        Story{"a_whole_copy_then_a_corrupted_one", {1, 2, -4, 3}, 3, {3, 0, 0, 0, 1, 0, 0}},
        Story{"a_corrupted_copy_then_a_whole_one", {1, -4, 2, 3}, 3, {3, 0, 0, 0, 1, 0, 0}},
        // An earlier rate's frame arriving now counts against nothing of this one.
        Story{"a_frame_of_an_earlier_rate_is_late", {-3, 1, -3, 2}, 2, {2, 0, 0, 0, 0, 2, 0}}),
    [](const testing::TestParamInfo<Story>& info) { return std::string(info.param.name); });

// Memory stays fixed however long the run: a window of recent numbers. Gaps
// that leave it stay counted as lost, and nothing older aliases a newer one.
TEST(Sequences, AWindowOfFixedSizeCountsALongLossyRunExactly) {
    SequenceChecker checker(0);
    const uint32_t sent = 3 * SequenceChecker::kWindow + 12345;
    uint64_t arrived = 0;
    for (uint32_t s = 1; s <= sent; ++s) {
        if (s % 2 == 0 || s % 7 == 0) continue;  // lost
        checker.on_frame(checked_frame(0, s));
        ++arrived;
    }
    // Late, but within the window: out of order, not lost.
    checker.on_frame(checked_frame(0, sent - 2));
    ++arrived;
    const SequenceCounts c = checker.result(sent);
    EXPECT_EQ(c.received, arrived);
    EXPECT_EQ(c.reordered, 1u);
    EXPECT_EQ(c.lost, sent - arrived);
    EXPECT_EQ(c.duplicated, 0u);
    // Far older than the window: no longer known, so a duplicate, not a reorder.
    checker.on_frame(checked_frame(0, 3));
    EXPECT_EQ(checker.result(sent).duplicated, 1u);
}

TEST(CheckedFrame, EachDirectionHasItsOwnIdentifierAndPattern) {
    const FrameRecord a = checked_frame(0, 7);
    const FrameRecord b = checked_frame(1, 7);
    EXPECT_EQ(a.id, 0x120u);
    EXPECT_EQ(b.id, 0x121u);
    EXPECT_EQ(a.data_len, 8);
    EXPECT_EQ(a.data[0], 7);
    EXPECT_NE(std::memcmp(a.data + 5, b.data + 5, 3), 0);
    EXPECT_EQ(checked_frame(0, 7, 3).data[4], 3) << "the tag";
    // A frame of the other direction is foreign to this one's checker.
    SequenceChecker checker(0);
    checker.on_frame(b);
    EXPECT_EQ(checker.result(0).foreign, 1u);
}

TEST(CheckedFrame, EverySingleBitFlipInTheDataIsCaught) {
    for (const uint32_t sequence : {1u, 1000u, 0x00FFFFFFu, 0x80000001u}) {
        for (int bit = 0; bit < 64; ++bit) {
            FrameRecord frame = checked_frame(1, sequence, 42);
            frame.data[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            SequenceChecker checker(1, 42);
            checker.on_frame(frame);
            EXPECT_EQ(checker.result(0).corrupted, 1u) << "sequence " << sequence << " bit " << bit;
            EXPECT_EQ(checker.result(0).late, 0u) << "a flipped tag bit is no frame of an earlier rate";
        }
    }
}

}  // namespace
}  // namespace traffic_check
