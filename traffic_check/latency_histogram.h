// Latencies in nanoseconds, kept in a histogram of fixed size: 64 buckets
// per power of two, so a quantile read from it is within 1 % of the true
// value however many samples there are, and memory never grows.
#ifndef TRAFFIC_CHECK_LATENCY_HISTOGRAM_H
#define TRAFFIC_CHECK_LATENCY_HISTOGRAM_H

#include <array>
#include <cstdint>

namespace traffic_check {

class LatencyHistogram {
public:
    void record(uint64_t ns);
    uint64_t samples() const { return samples_; }
    uint64_t max_ns() const { return max_; }
    // The value below which the share q (0 to 1] of the samples lie; 0 without samples.
    uint64_t quantile_ns(double q) const;

private:
    static constexpr int kSubBits = 6;  // 64 buckets per power of two
    static constexpr int kBuckets = (64 - kSubBits + 1) << kSubBits;
    static int bucket_of(uint64_t ns);
    static uint64_t middle_of(int bucket);

    std::array<uint64_t, kBuckets> counts_{};
    uint64_t samples_ = 0;
    uint64_t max_ = 0;
};

// A histogram's summary: from the transmit call to the receive that took
// the frame (or its answer), on the host's clock.
struct Latency {
    uint64_t samples = 0;
    double median_us = 0;
    double p99_us = 0;
    double max_us = 0;
};

Latency latency_of(const LatencyHistogram& histogram);

}  // namespace traffic_check

#endif
