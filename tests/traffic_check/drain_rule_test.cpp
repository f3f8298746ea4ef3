/*
 * Checks when a drain may end and how its settle time is worked out. Each case feeds a timeline to
 * a single DrainRule, which remembers when things became settled, so an answer depends on the
 * steps before it and their times must not run backwards.
 */
#include "traffic_check/drain_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace traffic_check {
namespace {

// A drain from t = 1000 with a bound of 500 and a settle time of 100: at
// each step, the time, whether everything is accounted for, and whether it
// goes on.
struct Step {
    uint64_t now;
    bool settled;
    bool goes_on;
};

struct DrainCase {
    const char* name;
    std::vector<Step> steps;
    friend void PrintTo(const DrainCase& c, std::ostream* os) { *os << c.name; }
};

class DrainRules : public testing::TestWithParam<DrainCase> {};

TEST_P(DrainRules, EndAfterTheSettleTimeOrTheBound) {
    DrainRule rule(1000, 500, 100);
    for (const Step& step : GetParam().steps) {
        EXPECT_EQ(rule.go_on(step.now, step.settled), step.goes_on) << "at " << step.now;
    }
}

// Settled at 1250, a drain ends at 1250 + 100 = 1350. A break at 1090 discards the earlier start,
// so settling again at 1150 ends it at 1250. The bound is 1000 + 500 = 1500 and wins over 1450 +
// 100 = 1550.
INSTANTIATE_TEST_SUITE_P(Cases, DrainRules,
    testing::Values(
        DrainCase{"SettledAtOnceGoesOnForTheSettleTime", {{1000, true, true}, {1099, true, true}, {1100, true, false}}},
        DrainCase{"SettledLaterCountsFromThen",
            {{1000, false, true}, {1200, false, true}, {1250, true, true}, {1349, true, true}, {1350, true, false}}},
        DrainCase{"AwaitedAgainStartsTheSettleTimeAfresh",
            {{1000, true, true}, {1090, false, true}, {1150, true, true}, {1249, true, true}, {1250, true, false}}},
        DrainCase{"NeverSettledEndsAtTheBound", {{1000, false, true}, {1499, false, true}, {1500, false, false}}},
        DrainCase{"TheBoundCutsTheSettleTimeShort", {{1450, true, true}, {1500, true, false}}}),
    [](const testing::TestParamInfo<DrainCase>& info) { return std::string(info.param.name); });

TEST(SettleNs, FramesOfTheLongestFrameAndNeverLessThanATenthOfASecond) {
    EXPECT_EQ(settle_ns(10'000, 20), 20 * 160 * 100'000ull) << "20 extended 8-byte frames of 160 bits at 10 kbit/s";
    // At 1 Mbit/s the 20 frames take only 20 * 160 * 1000 ns = 3.2 ms, so the minimum of 100 ms
    // applies. A rate of 0 must give that minimum too, without a division by zero.
    EXPECT_EQ(settle_ns(1'000'000, 20), 100'000'000u);
    EXPECT_EQ(settle_ns(0, 20), 100'000'000u);
}

}  // namespace
}  // namespace traffic_check
