// Latencies in nanoseconds, kept in a histogram of fixed size: 64 buckets
// per power of two, so a quantile read from it is within 1 % of the true
// value however many samples there are, and memory never grows.
#ifndef TRAFFIC_CHECK_LATENCY_HISTOGRAM_H
#define TRAFFIC_CHECK_LATENCY_HISTOGRAM_H

#include <array>
#include <cstdint>
#include <vector>

namespace traffic_check {

// Samples from from_us up to to_us.
struct LatencyBin {
    double from_us = 0;
    double to_us = 0;
    uint64_t count = 0;
};

class LatencyHistogram {
public:
    void record(uint64_t ns);
    uint64_t samples() const { return samples_; }
    uint64_t max_ns() const { return max_; }
    // The value below which the share q (0 to 1] of the samples lie; 0 without samples.
    uint64_t quantile_ns(double q) const;
    // The samples in bins of a quarter of a power of two each (below 64 ns,
    // of 16 ns), those with samples only, in order.
    std::vector<LatencyBin> distribution() const;

private:
    static constexpr int kSubBits = 6;  // 64 buckets per power of two
    static constexpr int kBuckets = (64 - kSubBits + 1) << kSubBits;
    static int bucket_of(uint64_t ns);
    static uint64_t middle_of(int bucket);
    static uint64_t low_of(int bucket);

    std::array<uint64_t, kBuckets> counts_{};
    uint64_t samples_ = 0;
    uint64_t max_ = 0;
};

// Latencies from the transmit call to the bus's delivery of the frame (or
// of its answer), and how many of them could not be read from the
// receive record's stamp and were timed when the loop took the frame.
class TimedLatency {
public:
    // sent_ns, delivered_ns on the host's steady clock.
    void record(uint64_t sent_ns, uint64_t delivered_ns, bool from_stamp);
    const LatencyHistogram& histogram() const { return histogram_; }
    uint64_t timed_by_host() const { return timed_by_host_; }

private:
    LatencyHistogram histogram_;
    uint64_t timed_by_host_ = 0;
};

// A histogram's summary, and how finely it was measured.
struct Latency {
    uint64_t samples = 0;
    double median_us = 0;
    double p99_us = 0;
    double max_us = 0;
    // 1 when every sample came from the bus's stamps (they count whole
    // microseconds); else the loop's longest rest, the most a frame can
    // wait before the loop takes it.
    double resolution_us = 1;
    std::vector<LatencyBin> distribution;
};

Latency latency_of(const LatencyHistogram& histogram);
Latency latency_of(const TimedLatency& latency);

}  // namespace traffic_check

#endif
