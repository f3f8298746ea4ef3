// Quantiles from the fixed-size latency histogram, against the exact ones.
#include "traffic_check/latency_histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cmath>
#include <random>
#include <vector>

namespace traffic_check {
namespace {

uint64_t exact_quantile(std::vector<uint64_t> values, double q) {
    std::sort(values.begin(), values.end());
    const size_t rank = std::max<size_t>(1, static_cast<size_t>(std::ceil(q * double(values.size()))));
    return values[rank - 1];
}

TEST(LatencyHistogram, QuantilesAreWithinOnePercentOfTheExactOnes) {
    std::mt19937_64 random(7);
    // From tens of nanoseconds (a loop on one host) to seconds (a slow bridge).
    std::lognormal_distribution<double> spread(std::log(200'000.0), 2.0);
    std::vector<uint64_t> values;
    LatencyHistogram histogram;
    for (int i = 0; i < 200'000; ++i) {
        const uint64_t v = static_cast<uint64_t>(spread(random));
        values.push_back(v);
        histogram.record(v);
    }
    EXPECT_EQ(histogram.samples(), values.size());
    EXPECT_EQ(histogram.max_ns(), *std::max_element(values.begin(), values.end()));
    for (const double q : {0.01, 0.5, 0.9, 0.99, 0.999, 1.0}) {
        const double exact = double(exact_quantile(values, q));
        EXPECT_NEAR(double(histogram.quantile_ns(q)), exact, exact * 0.01 + 1) << "q " << q;
    }
}

TEST(LatencyHistogram, SmallValuesAreExactAndNoSamplesGiveZero) {
    LatencyHistogram histogram;
    EXPECT_EQ(histogram.quantile_ns(0.5), 0u);
    for (uint64_t v : {0u, 1u, 5u, 63u}) histogram.record(v);
    EXPECT_EQ(histogram.quantile_ns(0.25), 0u);
    EXPECT_EQ(histogram.quantile_ns(0.5), 1u);
    EXPECT_EQ(histogram.quantile_ns(1.0), 63u);
    histogram.record(UINT64_MAX);  // the top bucket holds it
    EXPECT_EQ(histogram.max_ns(), UINT64_MAX);
}

// The distribution: quarter powers of two, only those with samples, in
// order, adding up to every sample, each sample within its bin.
TEST(LatencyHistogram, TheDistributionHoldsEverySampleInItsBin) {
    LatencyHistogram histogram;
    const uint64_t samples[] = {3, 240'000, 250'000, 260'000, 300'000, 1'000'000, 1'000'000'000};
    for (const uint64_t ns : samples) histogram.record(ns);
    const std::vector<LatencyBin> bins = histogram.distribution();
    uint64_t total = 0;
    for (size_t i = 0; i < bins.size(); ++i) {
        EXPECT_GT(bins[i].count, 0u);
        EXPECT_LT(bins[i].from_us, bins[i].to_us);
        // A quarter of the power of two it starts in wide (below 64 ns, 16 ns wide).
        if (bins[i].from_us >= 0.064 && bins[i].to_us < 1e12) {
            const double power = std::exp2(std::floor(std::log2(bins[i].from_us * 1000)));
            EXPECT_NEAR((bins[i].to_us - bins[i].from_us) * 1000, power / 4, 1e-6) << bins[i].from_us;
        }
        if (i > 0) {
            EXPECT_LE(bins[i - 1].to_us, bins[i].from_us);
        }
        total += bins[i].count;
    }
    EXPECT_EQ(total, std::size(samples));
    for (const uint64_t ns : samples) {
        const double us = double(ns) / 1000.0;
        const bool placed =
            std::any_of(bins.begin(), bins.end(), [&](const LatencyBin& b) { return b.from_us <= us && us < b.to_us; });
        EXPECT_TRUE(placed) << ns;
    }
    // 240, 250 and 260 us share the bin from 229.376 to 262.144 us.
    ASSERT_GE(bins.size(), 2u);
    EXPECT_EQ(bins[1].count, 3u);
    EXPECT_DOUBLE_EQ(bins[1].from_us, 229.376);
    EXPECT_TRUE(LatencyHistogram().distribution().empty());
}

}  // namespace
}  // namespace traffic_check
