/*
 * Replays scripted sequences of calls against one KernelReadingPace on made-up times, so no real
 * clock or CAN interface is needed. Each step checks what due() says for a time and news count;
 * where a reading is expected, taken() hands back the kernel's answer, which shapes the steps
 * after it. The quiet test that tells the slow pace from asking every time is checked on its own
 * at the end.
 */
#include "socketcan_device/kernel_reading_pace.h"

#include <gtest/gtest.h>
#include <linux/can/netlink.h>

#include <optional>
#include <ostream>
#include <vector>

namespace socketcan_device {
namespace {

constexpr uint64_t kMs = 1'000'000;

KernelErrorReading controller(uint32_t state, uint16_t tx, uint16_t rx) { return {state, tx, rx}; }
const KernelErrorReading kQuietController = controller(CAN_STATE_ERROR_ACTIVE, 0, 0);
const KernelErrorReading kNoController{};  // vcan, vxcan

// One ReadErrorInfo: when, the channel's news count then, whether the kernel
// must be asked, and what it answers when it is.
struct Call {
    uint64_t at_ms;
    uint64_t news;
    bool asks;
    // Left out, it means kQuietController; an interface without a controller has to be given as
    // kNoController.
    std::optional<KernelErrorReading> answer = std::nullopt;
};

struct Story {
    const char* name;
    std::vector<Call> calls;
    friend void PrintTo(const Story& c, std::ostream* os) { *os << c.name; }
};

class Pace : public testing::TestWithParam<Story> {};

TEST_P(Pace, AsksTheKernelOnlyWhenThePictureMayHaveMoved) {
    KernelReadingPace pace;
    for (const Call& call : GetParam().calls) {
        const uint64_t now = call.at_ms * kMs;
        // Fatal, because later steps build on the readings taken so far and would fail
        // misleadingly after a mismatch.
        ASSERT_EQ(pace.due(now, call.news), call.asks) << "at " << call.at_ms << " ms, news " << call.news;
        if (call.asks) pace.taken(now, call.news, call.answer.value_or(kQuietController));
    }
}

// The 100 ms run from the last reading taken: after the one at 102 ms, 201 is 99 ms later and does
// not ask, 202 does. After a step back from 50 to 40 ms, the reading at 40 is the new start, so 41
// does not ask.
INSTANTIATE_TEST_SUITE_P(Readings, Pace,
    testing::Values(
        Story{"QuietControllerEveryHundredMs", {{0, 0, true}, {10, 0, false}, {99, 0, false}, {100, 0, true},
                                                   {150, 0, false}, {200, 0, true}}},
        Story{"NoControllerIsQuietToo",
            {{0, 0, true, kNoController}, {50, 0, false}, {100, 0, true, kNoController}, {110, 0, false}}},
        Story{"AnErrorFrameAsksAtOnce", {{0, 0, true}, {10, 0, false}, {11, 1, true}, {12, 1, false}}},
        // Counters above zero move: each reading asks until they are back
        // at zero, then the quiet pace again.
        Story{"CountersAboveZeroAskEveryTime",
            {{0, 0, true}, {100, 0, true, controller(CAN_STATE_ERROR_ACTIVE, 8, 0)}, {101, 0, true,
                 controller(CAN_STATE_ERROR_ACTIVE, 0, 3)},
                {102, 0, true}, {103, 0, false}, {201, 0, false}, {202, 0, true}}},
        Story{"AStateOtherThanActiveAsksEveryTime",
            {{0, 1, true, controller(CAN_STATE_BUS_OFF, 0, 0)}, {1, 1, true, controller(CAN_STATE_STOPPED, 0, 0)},
                {2, 1, true, controller(CAN_STATE_ERROR_PASSIVE, 128, 0)}, {3, 1, true}, {4, 1, false}}},
        Story{"AClockThatStepsBackAsks", {{50, 0, true}, {40, 0, true}, {41, 0, false}}}),
    [](const testing::TestParamInfo<Story>& info) { return info.param.name; });

TEST(QuietReading, IsActiveWithBothCountersAtZeroOrNotGiven) {
    EXPECT_TRUE(is_quiet(kQuietController));
    EXPECT_TRUE(is_quiet(kNoController));
    EXPECT_TRUE(is_quiet(KernelErrorReading{CAN_STATE_ERROR_ACTIVE, std::nullopt, std::nullopt}));
    EXPECT_FALSE(is_quiet(controller(CAN_STATE_ERROR_WARNING, 96, 0)));
    EXPECT_FALSE(is_quiet(controller(CAN_STATE_ERROR_ACTIVE, 0, 1)));
    // One counter above zero is enough, even with no state given.
    EXPECT_FALSE(is_quiet(KernelErrorReading{std::nullopt, 1, std::nullopt}));
}

}  // namespace
}  // namespace socketcan_device
