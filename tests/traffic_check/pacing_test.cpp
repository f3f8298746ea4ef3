#include "traffic_check/pacing.h"

#include <gtest/gtest.h>

#include "traffic_check/checked_frames.h"

namespace traffic_check {
namespace {

TEST(Pacing, BothDirectionsTogetherTakeTheAskedShare) {
    const FrameRecord frame = checked_frame(0, 1);
    const uint64_t bits = bus_bits(frame);
    ASSERT_GE(bits, 111u);  // 8 data bytes: 111 bits before stuffing
    ASSERT_LE(bits, 135u);
    for (const uint32_t bitrate : {10000u, 125000u, 1000000u}) {
        const uint64_t pause = pause_after_ns(frame, bitrate, 0.5, 2);
        // Each direction has a quarter of the bus: four frame lengths apart.
        EXPECT_EQ(pause, bits * 4 * 1000000000ull / bitrate) << bitrate;
    }
    EXPECT_EQ(pause_after_ns(frame, 1000000, 1.0, 1), bits * 1000);
}

TEST(Pacing, AFrameThatStuffsMoreWaitsLonger) {
    // Sequence 0x0F0F0F0F stuffs differently from 0: the exact length counts.
    const uint64_t plain = bus_bits(checked_frame(0, 0x01010101));
    const uint64_t other = bus_bits(checked_frame(0, 0x80000000));
    ASSERT_NE(plain, other);
    EXPECT_EQ(pause_after_ns(checked_frame(0, 0x80000000), 1000000, 0.5, 2) * plain,
        pause_after_ns(checked_frame(0, 0x01010101), 1000000, 0.5, 2) * other);
}

TEST(Pacing, NothingToPaceWithoutARateOrAShare) {
    EXPECT_EQ(pause_after_ns(checked_frame(0, 1), 0, 0.5, 2), 0u);
    EXPECT_EQ(pause_after_ns(checked_frame(0, 1), 500000, 0, 2), 0u);
}

}  // namespace
}  // namespace traffic_check
