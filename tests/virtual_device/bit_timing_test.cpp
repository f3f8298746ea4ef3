#include "virtual_device/bit_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vcan {
namespace {

// Every rate of the program's menu, at the sample point the program asks for.
struct MenuRate {
    uint32_t bitrate;
    double sample_point;
};

class MenuRates : public testing::TestWithParam<MenuRate> {};

TEST_P(MenuRates, AreMetExactlyWithinTheControllerLimits) {
    const MenuRate& r = GetParam();
    const auto timing = calc_bit_timing(r.bitrate, r.sample_point);
    ASSERT_TRUE(timing.has_value());
    EXPECT_EQ(timing->bitrate, r.bitrate);
    EXPECT_DOUBLE_EQ(timing->sample_point, r.sample_point);

    const uint32_t quanta = 1 + timing->tseg1 + timing->tseg2;
    EXPECT_EQ(uint64_t{kVirtualController.clock_hz}, uint64_t{timing->brp} * quanta * r.bitrate);
    EXPECT_DOUBLE_EQ(double(1 + timing->tseg1) / quanta, timing->sample_point);
    EXPECT_GE(timing->brp, kVirtualController.brp_min);
    EXPECT_LE(timing->brp, kVirtualController.brp_max);
    EXPECT_GE(timing->tseg1, kVirtualController.tseg1_min);
    EXPECT_LE(timing->tseg1, kVirtualController.tseg1_max);
    EXPECT_GE(timing->tseg2, kVirtualController.tseg2_min);
    EXPECT_LE(timing->tseg2, kVirtualController.tseg2_max);
    EXPECT_GE(timing->sjw, 1u);
    EXPECT_LE(timing->sjw, std::min(timing->tseg2, kVirtualController.sjw_max));
    EXPECT_EQ(timing->bit_time_ns, 1000000000ull / r.bitrate);
}

INSTANTIATE_TEST_SUITE_P(Menu, MenuRates,
                         testing::Values(MenuRate{10000, 0.875}, MenuRate{20000, 0.875}, MenuRate{50000, 0.875},
                                         MenuRate{100000, 0.875}, MenuRate{125000, 0.875},
                                         MenuRate{250000, 0.875}, MenuRate{500000, 0.875},
                                         MenuRate{800000, 0.8}, MenuRate{1000000, 0.75}),
                         [](const testing::TestParamInfo<MenuRate>& info) {
                             return "bitrate_" + std::to_string(info.param.bitrate);
                         });

struct Rejected {
    const char* name;
    uint32_t bitrate;
    double sample_point;
    friend void PrintTo(const Rejected& c, std::ostream* os) { *os << c.name; }
};

class RejectedTimings : public testing::TestWithParam<Rejected> {};

TEST_P(RejectedTimings, GiveNoTiming) {
    EXPECT_FALSE(calc_bit_timing(GetParam().bitrate, GetParam().sample_point).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedTimings,
    testing::Values(Rejected{"zero", 0, 0.875},
                    Rejected{"too_slow_704", 704, 0.875},
                    // 4700 bit/s is 6.4 % off the slowest rate the clock makes (5000).
                    Rejected{"outside_tolerance_4700", 4700, 0.875},
                    Rejected{"wrapped_entry_4294962296", 4294962296u, 0.875},
                    Rejected{"above_1_mbit", 1001000, 0.875},
                    Rejected{"sample_point_zero", 500000, 0.0},
                    Rejected{"sample_point_one", 500000, 1.0},
                    Rejected{"sample_point_nan", 500000, std::numeric_limits<double>::quiet_NaN()}),
    [](const testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

TEST(BitTiming, AcceptsARateWithinTheToleranceAndReportsTheRealRate) {
    // 4800 bit/s: the slowest timing runs at 5000 bit/s, 4.2 % fast.
    const auto timing = calc_bit_timing(4800, 0.875);
    ASSERT_TRUE(timing.has_value());
    EXPECT_EQ(timing->bitrate, 5000u);
}

TEST(BitTiming, PrefersTheSamplePointNearestTheRequest) {
    // Exact 500 kbit/s comes as 16 quanta (prescaler 1), 8 (2) or 4 (4):
    // 70 % is met best by sampling after 11 of 16 quanta.
    const auto timing = calc_bit_timing(500000, 0.7);
    ASSERT_TRUE(timing.has_value());
    EXPECT_EQ(timing->bitrate, 500000u);
    EXPECT_EQ(timing->brp, 1u);
    EXPECT_EQ(timing->tseg1, 10u);
    EXPECT_EQ(timing->tseg2, 5u);
    EXPECT_DOUBLE_EQ(timing->sample_point, 11.0 / 16);
}

}  // namespace
}  // namespace vcan
