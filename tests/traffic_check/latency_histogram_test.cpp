// Quantiles from the fixed-size latency histogram, against the exact ones.
#include "traffic_check/latency_histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace traffic_check
