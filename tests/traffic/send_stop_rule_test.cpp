#include "traffic/send_stop_rule.h"

#include <gtest/gtest.h>

#include <string>

using namespace traffic;

namespace {

struct Readings {
    int32_t previous0, previous1, current0, current1;
    bool stops;
    friend void PrintTo(const Readings& c, std::ostream* os) {
        *os << c.previous0 << "," << c.previous1 << " then " << c.current0 << "," << c.current1;
    }
};

class SendStopRule : public testing::TestWithParam<Readings> {};

TEST_P(SendStopRule, StopsOnAHighUnchangedReading) {
    const Readings& r = GetParam();
    EXPECT_EQ(send_should_stop(r.previous0, r.previous1, r.current0, r.current1), r.stops);
}

INSTANTIATE_TEST_SUITE_P(Cases, SendStopRule,
    testing::Values(Readings{130, 10, 131, 10, true},  // channel 0 high, channel 1 unchanged
        Readings{130, 10, 131, 11, false},             // high but both changed
        Readings{100, 100, 100, 100, false},           // unchanged but neither high
        Readings{128, 5, 128, 6, true},                // high and unchanged on the same channel
        Readings{10, 130, 10, 131, true},              // the crosswise case the other way round
        Readings{127, 127, 127, 127, false},           // one below the passive level
        Readings{255, 255, 255, 255, true},
        Readings{0, 0, 128, 128, false}),  // the first cycle: previous readings are 0
    [](const testing::TestParamInfo<Readings>& info) {
        const Readings& r = info.param;
        return "was_" + std::to_string(r.previous0) + "_" + std::to_string(r.previous1) + "_now_" +
               std::to_string(r.current0) + "_" + std::to_string(r.current1);
    });

}  // namespace
