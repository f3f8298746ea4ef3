/*
 * Checks that sample_point_for picks the sample point by bit rate, with rates on both sides of
 * each band edge.
 */
#include "can/menu_rates.h"

#include <gtest/gtest.h>

#include <string>

namespace can {
namespace {

struct SamplePointCase {
    uint32_t bitrate;
    double expected;
    friend void PrintTo(const SamplePointCase& c, std::ostream* os) { *os << c.bitrate << " bit/s"; }
};

class SamplePointFor : public testing::TestWithParam<SamplePointCase> {};

// The comparison is exact, so the function must return the very constants of the table, not a
// computed value close to them.
TEST_P(SamplePointFor, FollowsTheRateBands) { EXPECT_EQ(sample_point_for(GetParam().bitrate), GetParam().expected); }

// The upper edge belongs to its band: 500000 still gives 0.875 and 500001 gives 0.8. Above 1000000
// the value returns to 0.875, as it is for 0.
INSTANTIATE_TEST_SUITE_P(Bands, SamplePointFor,
    testing::Values(SamplePointCase{0, 0.875}, SamplePointCase{10000, 0.875}, SamplePointCase{500000, 0.875},
        SamplePointCase{500001, 0.8}, SamplePointCase{800000, 0.8}, SamplePointCase{800001, 0.75},
        SamplePointCase{1000000, 0.75}, SamplePointCase{1000001, 0.875}, SamplePointCase{4294967295u, 0.875}),
    [](const testing::TestParamInfo<SamplePointCase>& info) {
        return "bitrate_" + std::to_string(info.param.bitrate);
    });

}  // namespace
}  // namespace can
