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

// The timetable as the runs use it: at each turn of the loop, every frame
// due is sent. The frames sent and the frames behind together are the
// frames due in the time, however the host kept up; a host that keeps up,
// or is late now and then, sends the load asked.
struct HostStory {
    const char* name;
    std::vector<uint64_t> loop_ns;  // the loop's turns, the last one repeated up to 1 s
    double least_sent_share;        // of the frames due
    double most_sent_share;
};

class PacingOfALateHost : public testing::TestWithParam<HostStory> {};

TEST_P(PacingOfALateHost, CountsEveryFrameDueOnceSentOrBehind) {
    constexpr uint64_t kPause = 100'000;
    constexpr uint64_t kSecond = 1'000'000'000;
    const std::vector<uint64_t>& turns = GetParam().loop_ns;
    SendSchedule schedule;
    schedule.start(0);
    uint64_t sent = 0;
    size_t turn = 0;
    for (uint64_t now = 0; now < kSecond; now += turns[std::min(turn++, turns.size() - 1)]) {
        for (; schedule.due(now); ++sent) schedule.sent(now, kPause);
    }
    schedule.finish(kSecond, kPause);
    const double due = double(kSecond / kPause);
    EXPECT_NEAR(double(sent) + schedule.behind_due(), due, 2.0) << sent << " sent, " << schedule.behind_due() << " behind";
    EXPECT_GE(double(sent), GetParam().least_sent_share * due);
    EXPECT_LE(double(sent), GetParam().most_sent_share * due);
    EXPECT_EQ(schedule.refused_due(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stories, PacingOfALateHost,
    testing::Values(HostStory{"KeepsUp", {30'000}, 0.999, 1.0},
        // Waking once in 5.5 pauses: what fell due meanwhile goes out at
        // each turn, the load kept.
        HostStory{"WakesLessOftenThanItSends", {550'000}, 0.999, 1.0},
        HostStory{"LateOnce", {30'000, 30'000, 250'000, 30'000}, 0.999, 1.0},
        // Each turn 20 ms late, four times what it catches up on: of the
        // 200 frames due, 52 sent (the first, and the 51 of the 5 ms it
        // catches up on), the rest behind.
        HostStory{"MuchTooSlow", {20'000'000}, 0.25, 0.27},
        // Stopped for half the time once.
        HostStory{"StoppedHalfTheTime", {30'000, 500'000'000, 30'000}, 0.49, 0.51}),
    [](const testing::TestParamInfo<HostStory>& info) { return std::string(info.param.name); });

// A queue that refuses holds the timetable: the time it refused and the
// frames due in it are counted, the frames are not sent in a burst after.
TEST(PacingOfARefusingQueue, CountsTheRefusedTimeAndStartsAgain) {
    constexpr uint64_t kPause = 100'000;
    SendSchedule schedule;
    schedule.start(0);
    schedule.sent(0, kPause);
    ASSERT_TRUE(schedule.due(kPause));
    schedule.refused(kPause);
    schedule.refused(kPause + 200'000);  // tried again: still the same refusal
    EXPECT_TRUE(schedule.refusing());
    schedule.sent(kPause + 550'000, kPause);
    EXPECT_FALSE(schedule.refusing());
    EXPECT_EQ(schedule.queue_full_ns(), 550'000u);
    EXPECT_EQ(schedule.refused_due(), 5u);
    EXPECT_EQ(schedule.behind_due(), 0.0);
    // One frame after the queue took it again, not the five refused ones.
    uint64_t burst = 0;
    for (; schedule.due(kPause + 550'000) && burst < 10; ++burst) schedule.sent(kPause + 550'000, kPause);
    EXPECT_EQ(burst, 1u);
}

TEST(PacingOfARefusingQueue, ARefusalStillRunningAtTheEndCountsUpToIt) {
    SendSchedule schedule;
    schedule.start(1000);
    schedule.refused(1000);
    schedule.finish(1000 + 300'000, 100'000);
    EXPECT_EQ(schedule.queue_full_ns(), 300'000u);
    EXPECT_EQ(schedule.refused_due(), 3u);
    EXPECT_EQ(schedule.behind_due(), 0.0);
}

// A transmit queue served by a bus at exactly the rate asked (load 100: the
// bus has no idle time to catch up in), and a loop that rests between its
// passes, sometimes late. Frames handed over ahead of their time keep the
// queue from running dry while the loop rests, so the bus loses no time;
// a queue full of frames not yet due refuses nothing that counts.
struct FullBus {
    static constexpr uint64_t kPause = 60'000;  // a 1-byte frame's slot at 1 Mbit/s, roughly
    static constexpr size_t kDepth = 32;
    uint64_t queued = 0;
    uint64_t carried = 0;
    uint64_t busy_until = 0;  // the frame on the bus ends then
    uint64_t idle_ns = 0;

    // The bus's work up to now: queued frames back to back, idle when none is queued.
    void run_to(uint64_t now) {
        while (queued > 0 && busy_until + kPause <= now) {
            busy_until += kPause;
            --queued;
            ++carried;
        }
        if (queued == 0 && busy_until < now) {
            idle_ns += now - busy_until;
            busy_until = now;
        }
    }
    bool take() {
        if (queued >= kDepth) return false;
        ++queued;
        return true;
    }
};

// The loop's passes over the bus, resting rests[pass % N] after each; the time at the end.
template <size_t N>
uint64_t run_passes(FullBus& bus, SendSchedule& schedule, const uint64_t (&rests)[N], int passes) {
    uint64_t now = 0;
    for (int pass = 0; pass < passes; ++pass) {
        bus.run_to(now);
        while (schedule.ready(now)) {
            if (!bus.take()) {
                schedule.refused(now);
                break;
            }
            schedule.sent(now, FullBus::kPause);
        }
        now += rests[pass % N];
    }
    bus.run_to(now);
    return now;
}

TEST(PacingOnAFullBus, TheQueueKeepsTheBusBusyWhileTheLoopRests) {
    FullBus bus;
    SendSchedule schedule;
    schedule.start(0);
    // Rests of the loop (its least is 1 ms), each within what the full queue holds (32 frames: 1.92 ms).
    const uint64_t rests[] = {1'100'000, 1'000'000, 1'500'000, 1'050'000, 1'300'000};
    const uint64_t now = run_passes(bus, schedule, rests, 2000);
    // The bus never idled, and nothing counts as refused or behind.
    EXPECT_EQ(bus.idle_ns, 0u);
    EXPECT_EQ(schedule.queue_full_ns(), 0u);
    EXPECT_EQ(schedule.behind_due(), 0.0);
    EXPECT_GE(bus.carried + bus.queued, now / FullBus::kPause);
}

// A host stalled for 10 ms now and then: on a full bus, what fell due
// meanwhile can never go out besides what is due after it. Caught up on,
// it would stay queued for good, and the queue, full of it, refuse the
// frames due after every later stall; at load 100 it is counted behind
// (the host's lateness) instead, and the queue refuses nothing.
TEST(PacingOnAFullBus, ALateWakeUpIsBehindNotABacklog) {
    const uint64_t rests[] = {1'000'000, 1'200'000, 10'000'000, 1'100'000, 1'000'000, 1'300'000, 1'000'000, 1'100'000};
    FullBus caught_up_bus;
    SendSchedule caught_up;  // the catch-up of a load that leaves the bus idle half the time
    caught_up.start(0);
    run_passes(caught_up_bus, caught_up, rests, 4000);
    EXPECT_GT(caught_up.queue_full_ns(), 0u);

    FullBus bus;
    SendSchedule schedule(catch_up_for_load(1.0));
    schedule.start(0);
    const uint64_t now = run_passes(bus, schedule, rests, 4000);
    EXPECT_EQ(schedule.queue_full_ns(), 0u);
    EXPECT_EQ(schedule.refused_due(), 0u);
    // Each stall's frames beyond what was queued ahead are behind, and the
    // bus idled for them: nothing else is lost.
    EXPECT_GT(schedule.behind_due(), 0.0);
    // (The frames handed over ahead of `now` are the only ones more.)
    EXPECT_NEAR(double(bus.carried + bus.queued) + schedule.behind_due(), double(now / FullBus::kPause),
        double(SendSchedule::kAheadNs / FullBus::kPause + 1));
}

// A host whose window held it back starts again when it opens: the wait is
// not lateness to catch up on, nor frames behind.
TEST(PacingOfAHeldSender, ResumesWithoutABurst) {
    constexpr uint64_t kPause = 100'000;
    SendSchedule schedule;
    schedule.start(0);
    schedule.sent(0, kPause);
    schedule.resume(5'000'000);
    uint64_t burst = 0;
    for (; schedule.due(5'000'000) && burst < 20; ++burst) schedule.sent(5'000'000, kPause);
    EXPECT_EQ(burst, 1u);
    EXPECT_EQ(schedule.behind_due(), 0.0);
}

}  // namespace
}  // namespace traffic_check
