/*
 * Checks how choose_bit_timing() divides a CAN bit into clock quanta, or why it refuses to. The
 * menu rates must come out exact and inside the controller's limits, and impossible requests must
 * give a refusal that names the cause. The rest holds the choice against the Linux kernel's: row
 * by row against a stored table, then against the can-calc-bit-timing tool where it is installed.
 * Both comparisons turn their data into a KernelChoice and end in expect_same_choice(). A last
 * sweep checks that the sample point never falls after the one asked for.
 */
#include "virtual_device/bit_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>
#include <limits>
#include <string>

namespace virtual_device {
namespace {

// Every rate of the program's menu, at the sample point the program asks for.
struct MenuRate {
    // bitrate is in bit/s, and sample_point is the fraction of the bit that has passed when it is
    // sampled: 0.875 is 87.5 %.
    uint32_t bitrate;
    double sample_point;
    friend void PrintTo(const MenuRate& c, std::ostream* os) { *os << c.bitrate << " bit/s"; }
};

class MenuRates : public testing::TestWithParam<MenuRate> {};

TEST_P(MenuRates, AreMetExactlyWithinTheControllerLimits) {
    const MenuRate& r = GetParam();
    const auto timing = choose_bit_timing(r.bitrate, r.sample_point).timing;
    ASSERT_TRUE(timing.has_value());
    EXPECT_EQ(timing->bitrate, r.bitrate);
    EXPECT_DOUBLE_EQ(timing->sample_point, r.sample_point);

    // The 1 is the sync segment, which is always one quantum long and belongs to neither tseg. At
    // 800000 bit/s, for instance, tseg1 = 7 and tseg2 = 2 make 10 quanta, sampled after 1 + 7 = 8
    // of them: 0.8.
    const uint32_t quanta = 1 + timing->tseg1 + timing->tseg2;
    // Equality, not nearness: prescaler, quanta and rate must multiply back to the clock with
    // nothing left over. The first factor is 64 bits wide so that a wrong timing cannot wrap round
    // to the right product.
    EXPECT_EQ(uint64_t{kVirtualController.clock_hz}, uint64_t{timing->brp} * quanta * r.bitrate);
    EXPECT_DOUBLE_EQ(double(1 + timing->tseg1) / quanta, timing->sample_point);
    EXPECT_GE(timing->brp, kVirtualController.brp_min);
    EXPECT_LE(timing->brp, kVirtualController.brp_max);
    EXPECT_GE(timing->tseg1, kVirtualController.tseg1_min_tq);
    EXPECT_LE(timing->tseg1, kVirtualController.tseg1_max_tq);
    EXPECT_GE(timing->tseg2, kVirtualController.tseg2_min_tq);
    EXPECT_LE(timing->tseg2, kVirtualController.tseg2_max_tq);
    EXPECT_GE(timing->sjw, 1u);
    // Resynchronisation may shorten the segment after the sample point by up to sjw quanta, so sjw
    // must not be longer than that segment.
    EXPECT_LE(timing->sjw, std::min(timing->tseg2, kVirtualController.sjw_max_tq));
    // 1000000000 divides evenly by each rate of the menu, so the whole-number division loses
    // nothing: 800000 bit/s gives 1250 ns.
    EXPECT_EQ(timing->bit_time_ns, 1000000000ull / r.bitrate);
}

INSTANTIATE_TEST_SUITE_P(Menu, MenuRates,
    testing::Values(MenuRate{10000, 0.875}, MenuRate{20000, 0.875}, MenuRate{50000, 0.875}, MenuRate{100000, 0.875},
        MenuRate{125000, 0.875}, MenuRate{250000, 0.875}, MenuRate{500000, 0.875}, MenuRate{800000, 0.8},
        MenuRate{1000000, 0.75}),
    [](const testing::TestParamInfo<MenuRate>& info) { return "bitrate_" + std::to_string(info.param.bitrate); });

// refusal_names is a piece of text that the refusal must contain, not the whole message. The rest
// of the wording may change without breaking the case.
struct Rejected {
    const char* name;
    uint32_t bitrate;
    double sample_point;
    const char* refusal_names;
    friend void PrintTo(const Rejected& c, std::ostream* os) { *os << c.name; }
};

class RejectedTimings : public testing::TestWithParam<Rejected> {};

TEST_P(RejectedTimings, GiveNoTiming) {
    const BitTimingChoice choice = choose_bit_timing(GetParam().bitrate, GetParam().sample_point);
    EXPECT_FALSE(choice.timing.has_value());
    EXPECT_NE(choice.refusal.find(GetParam().refusal_names), std::string::npos) << choice.refusal;
}

// 4294962296 is 2^32 - 5000, what -5000 becomes in 32 unsigned bits, and it is turned away by the
// upper limit. In the 843000 case "too high" speaks of the error, not the rate: 800000 lies below
// the request, and 43000 / 843000 is 5.1 %.
INSTANTIATE_TEST_SUITE_P(Cases, RejectedTimings,
    testing::Values(Rejected{"zero", 0, 0.875, "bitrate 0"},
        // The slowest rate the clock makes is 5000 bit/s (prescaler 64, 25 quanta); the
        // kernel never clamps the prescaler, so nothing slower has a candidate at all.
        Rejected{"too_slow_704", 704, 0.875, "not possible"},
        Rejected{"just_below_the_slowest_4800", 4800, 0.875, "not possible"},
        // 843 kbit/s: the nearest rates are 800 (5.1 % off) and 888.9 (5.4 %).
        Rejected{"outside_tolerance_843000", 843000, 0.75, "bitrate error: 5.1% too high"},
        Rejected{"wrapped_entry_4294962296", 4294962296u, 0.875, "1000000 bit/s"},
        Rejected{"above_1_mbit", 1001000, 0.875, "1000000 bit/s"},
        Rejected{"sample_point_zero", 500000, 0.0, "sample point"},
        Rejected{"sample_point_one", 500000, 1.0, "sample point"},
        Rejected{"sample_point_nan", 500000, std::numeric_limits<double>::quiet_NaN(), "sample point"},
        // No split samples at or before 1 %: the kernel finds no candidate.
        Rejected{"sample_point_one_percent", 500000, 0.01, "not possible"}),
    [](const testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

TEST(BitTiming, AcceptsARateWithinTheToleranceAndReportsTheRealRate) {
    // 5100 bit/s: the best timing runs at 5079 bit/s, 0.4 % slow.
    const auto timing = choose_bit_timing(5100, 0.875).timing;
    ASSERT_TRUE(timing.has_value());
    // 8 MHz / (63 * 25) is 5079.4, cut to a whole number.
    EXPECT_EQ(timing->bitrate, 5079u);
    // Prescaler 63 times 25 quanta times the 125 ns of one clock period is 196875 ns. Dividing a
    // second by the rounded 5079 would give 196889, so the bit time has to come from the timing
    // itself.
    EXPECT_EQ(timing->bit_time_ns, 63ull * 25 * 125);
}

TEST(BitTiming, PrefersTheSamplePointNearestTheRequest) {
    // Exact 500 kbit/s comes as 16 quanta (prescaler 1), 8 (2) or 4 (4):
    // 70 % is met best by sampling after 11 of 16 quanta.
    const auto timing = choose_bit_timing(500000, 0.7).timing;
    ASSERT_TRUE(timing.has_value());
    EXPECT_EQ(timing->bitrate, 500000u);
    EXPECT_EQ(timing->brp, 1u);
    EXPECT_EQ(timing->tseg1, 10u);
    EXPECT_EQ(timing->tseg2, 5u);
    // 11/16 is 68.75 %. The next step, 12/16, is 75 %, and 8 or 4 quanta come no nearer from below
    // than 62.5 % and 50 %. tseg1 is 10 and not 11 because the sync quantum counts as the first.
    EXPECT_DOUBLE_EQ(timing->sample_point, 11.0 / 16);
}

// The kernel's own choice for the same controller, written out by
// can-calc-bit-timing (data/make_kernel_bit_timing.sh): every rate of 1 to
// 1000 kbit/s at the program's sample point, and a sample point sweep at
// the menu rates.
struct KernelChoice {
    // The sample point is in thousandths, as the tool takes it. When refused is set, the four
    // timing fields stay 0 and mean nothing.
    uint32_t bitrate;
    uint32_t permille;
    bool refused;
    uint32_t brp, tseg1, tseg2, sjw;
};

// A file that cannot be opened gives an empty list and no error here; the row count checked by the
// caller catches that.
std::vector<KernelChoice> read_kernel_table(const std::string& path) {
    std::vector<KernelChoice> rows;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        KernelChoice row{};
        // The third field is read as text because it holds either the prescaler or the word
        // "refused", after which no more fields are read. Other text that is not a number, or a
        // blank line, makes stoul throw.
        std::string brp;
        fields >> row.bitrate >> row.permille >> brp;
        row.refused = brp == "refused";
        if (!row.refused) {
            row.brp = static_cast<uint32_t>(std::stoul(brp));
            fields >> row.tseg1 >> row.tseg2 >> row.sjw;
        }
        rows.push_back(row);
    }
    return rows;
}

std::string describe(const KernelChoice& k) {
    return std::to_string(k.bitrate) + " bit/s at " + std::to_string(k.permille) + " permille";
}

void expect_same_choice(const KernelChoice& kernel) {
    const BitTimingChoice ours = choose_bit_timing(kernel.bitrate, kernel.permille / 1000.0);
    if (kernel.refused) {
        EXPECT_FALSE(ours.timing.has_value()) << describe(kernel) << ": the kernel refuses it";
        return;
    }
    // The assertion guards the dereferences below. It leaves only this function, so the caller's
    // loop goes on and one run shows each row that differs.
    ASSERT_TRUE(ours.timing.has_value()) << describe(kernel) << ": refused (" << ours.refusal << ")";
    EXPECT_EQ(ours.timing->brp, kernel.brp) << describe(kernel);
    EXPECT_EQ(ours.timing->tseg1, kernel.tseg1) << describe(kernel);
    EXPECT_EQ(ours.timing->tseg2, kernel.tseg2) << describe(kernel);
    EXPECT_EQ(ours.timing->sjw, kernel.sjw) << describe(kernel);
}

TEST(KernelBitTiming, EveryChoiceOfTheTableIsTheKernels) {
    const std::vector<KernelChoice> table = read_kernel_table(KERNEL_BIT_TIMING_TABLE);
    // Without this check a missing or shortened table would pass, since the loop would have little
    // or nothing to compare.
    ASSERT_EQ(table.size(), 1117u) << "table " << KERNEL_BIT_TIMING_TABLE;
    for (const KernelChoice& row : table) expect_same_choice(row);
}

// Rates and sample points the table does not hold, asked of the tool itself.
TEST(KernelBitTiming, ASampleOutsideTheTableAgreesWithTheToolLive) {
    // The shell's exit status is nonzero when the tool is not found, and the test is then skipped,
    // not failed.
    if (std::system("command -v can-calc-bit-timing > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "can-calc-bit-timing (can-utils) not installed";
    }
    const uint32_t rates[] = {4800, 33333, 47619, 62500, 83333, 95000, 333333, 615000, 727000, 900000, 999999};
    const uint32_t permilles[] = {612, 700, 812, 868, 883, 899};
    for (const uint32_t rate : rates) {
        for (const uint32_t permille : permilles) {
            // The clock given with -c has to be that of kVirtualController, or the two sides would
            // solve different problems. With -q the tool leaves out its header, so the first line
            // read is the result.
            const std::string command = "can-calc-bit-timing -q -c 8000000 -b " + std::to_string(rate) + " -s " +
                                        std::to_string(permille) + " sja1000";
            std::FILE* tool = popen(command.c_str(), "r");
            ASSERT_NE(tool, nullptr);
            char line[256] = {};
            const bool got = std::fgets(line, sizeof line, tool) != nullptr;
            // Closed before the assertion, which would otherwise return with the pipe still open.
            pclose(tool);
            ASSERT_TRUE(got) << command;
            KernelChoice kernel{rate, permille, std::strstr(line, "not possible") != nullptr, 0, 0, 0, 0};
            if (!kernel.refused) {
                unsigned nominal = 0, tq_ns = 0, prop = 0, phase1 = 0, phase2 = 0, sjw = 0, brp = 0;
                ASSERT_EQ(
                    std::sscanf(line, "%u %u %u %u %u %u %u", &nominal, &tq_ns, &prop, &phase1, &phase2, &sjw, &brp), 7)
                    << line;
                // The tool splits the time before the sample point into prop and phase1. Their sum
                // is tseg1, and phase2 is tseg2.
                kernel = {rate, permille, false, brp, prop + phase1, phase2, sjw};
            }
            expect_same_choice(kernel);
        }
    }
}

TEST(KernelBitTiming, NeverSamplesAfterTheAskedPoint) {
    for (uint32_t kbit = 5; kbit <= 1000; kbit += 5) {
        for (uint32_t permille = 600; permille <= 900; permille += 10) {
            const auto timing = choose_bit_timing(kbit * 1000, permille / 1000.0).timing;
            // Some pairs in the sweep may have no timing; they are passed over, because only a
            // timing that was given has a sample point to check.
            if (timing) {
                // The 1e-12 allows for rounding in the two divisions. It is far smaller than a
                // step of one quantum, so it cannot hide a late sample.
                EXPECT_LE(timing->sample_point, permille / 1000.0 + 1e-12) << kbit << " kbit/s " << permille;
            }
        }
    }
}

}  // namespace
}  // namespace virtual_device
