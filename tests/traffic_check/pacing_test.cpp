#include "traffic_check/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// The pacing as the runs use it: a frame sent at `now` when it was due, the
// next due a pause later or at once when that is past. The frames sent and
// the frames skipped together are the frames due in the time, however the
// host kept up.
struct HostStory {
    const char* name;
    std::vector<uint64_t> loop_ns;  // the loop's turns, the last one repeated up to 1 s
    double least_sent_share;        // of the frames due
    double most_sent_share;
};

class PacingOfALateHost : public testing::TestWithParam<HostStory> {};

TEST_P(PacingOfALateHost, CountsEveryFrameDueOnceSentOrSkipped) {
    constexpr uint64_t kPause = 100'000;
    constexpr uint64_t kSecond = 1'000'000'000;
    const std::vector<uint64_t>& turns = GetParam().loop_ns;
    uint64_t next = 0;
    uint64_t sent = 0;
    double skipped = 0;
    size_t turn = 0;
    for (uint64_t now = 0; now < kSecond; now += turns[std::min(turn++, turns.size() - 1)]) {
        if (now < next) continue;
        skipped += frames_skipped(next, now, kPause);
        ++sent;
        next = std::max(next + kPause, now);
    }
    if (kSecond > next) skipped += double(kSecond - next) / double(kPause);
    const double due = double(kSecond / kPause);
    EXPECT_NEAR(double(sent) + skipped, due, 2.0) << sent << " sent, " << skipped << " skipped";
    EXPECT_GE(double(sent), GetParam().least_sent_share * due);
    EXPECT_LE(double(sent), GetParam().most_sent_share * due);
}

INSTANTIATE_TEST_SUITE_P(Stories, PacingOfALateHost,
    testing::Values(HostStory{"KeepsUp", {30'000}, 0.99, 1.0},
        // Each turn a little slower than the pace: a tenth of a frame
        // skipped each time, not a frame.
        HostStory{"SlightlyTooSlow", {110'000}, 0.9, 0.92},
        HostStory{"LateOnce", {30'000, 30'000, 250'000, 30'000}, 0.99, 1.0},
        // Stopped for half the time once.
        HostStory{"StoppedHalfTheTime", {30'000, 500'000'000, 30'000}, 0.49, 0.51}),
    [](const testing::TestParamInfo<HostStory>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace traffic_check
