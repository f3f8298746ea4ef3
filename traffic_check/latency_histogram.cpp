/*
 * Sorts nanosecond latencies into fixed buckets whose width doubles with each power of two, and
 * reads quantiles and coarser bins back from the counts. Recording and reading share one bucket
 * numbering, so bucket_of and low_of must stay inverse to each other. The timed variant filters
 * and counts samples before they reach the histogram, and its summary builds on the plain one.
 */
#include "traffic_check/latency_histogram.h"

#include <algorithm>
#include <cmath>

#include "traffic_check/loop_rest.h"

namespace traffic_check {

// Values below 64 get a bucket each; above, the top bit picks the group and the next six bits the
// place in it. 1000 has top bit 9, so shift 3 and sub 61: bucket 317, which holds 1000 to 1007.
int LatencyHistogram::bucket_of(uint64_t ns) {
    constexpr uint64_t kExact = uint64_t{1} << kSubBits;
    if (ns < kExact) return static_cast<int>(ns);
    int top = 63;
    while ((ns >> top) == 0) --top;  // the highest bit set, at least kSubBits
    const int shift = top - kSubBits;
    const int sub = static_cast<int>((ns >> shift) & (kExact - 1));
    return ((shift + 1) << kSubBits) + sub;
}

uint64_t LatencyHistogram::low_of(int bucket) {
    constexpr int kExact = 1 << kSubBits;
    if (bucket < kExact) return static_cast<uint64_t>(bucket);
    const int shift = (bucket >> kSubBits) - 1;
    const uint64_t sub = static_cast<uint64_t>(bucket & (kExact - 1));
    return (uint64_t{kExact} + sub) << shift;
}

uint64_t LatencyHistogram::middle_of(int bucket) {
    if (bucket < (1 << kSubBits)) return static_cast<uint64_t>(bucket);
    const int shift = (bucket >> kSubBits) - 1;
    // Half the bucket's width is added: bucket 317 gives 1000 + 4 = 1004. At shift 0 the half is
    // 0.
    return low_of(bucket) + ((uint64_t{1} << shift) >> 1);
}

std::vector<LatencyBin> LatencyHistogram::distribution() const {
    constexpr int kPerBin = 1 << (kSubBits - 2);  // four bins per power of two
    std::vector<LatencyBin> bins;
    for (int first = 0; first < kBuckets; first += kPerBin) {
        uint64_t count = 0;
        for (int b = first; b < first + kPerBin; ++b) count += counts_[static_cast<size_t>(b)];
        if (count == 0) continue;
        const int next = first + kPerBin;
        // The top bin reaches the end of the range.
        const double to_ns = next < kBuckets ? double(low_of(next)) : 18446744073709551615.0;
        bins.push_back({double(low_of(first)) / 1000.0, to_ns / 1000.0, count});
    }
    return bins;
}

void LatencyHistogram::record(uint64_t ns) {
    ++counts_[static_cast<size_t>(bucket_of(ns))];
    ++samples_;
    max_ = std::max(max_, ns);
}

uint64_t LatencyHistogram::quantile_ns(double q) const {
    if (samples_ == 0) return 0;
    // The rank is rounded up and at least 1: q 0.5 of 5 samples asks for the third smallest.
    const uint64_t rank = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(q * double(samples_))));
    uint64_t seen = 0;
    for (int b = 0; b < kBuckets; ++b) {
        seen += counts_[static_cast<size_t>(b)];
        // A bucket's middle can lie above the largest sample, so it is capped: a lone sample of
        // 1000 reads 1000, not 1004.
        if (seen >= rank) return std::min(middle_of(b), max_);
    }
    return max_;
}

Latency latency_of(const LatencyHistogram& histogram) {
    Latency latency;
    latency.samples = histogram.samples();
    latency.median_us = double(histogram.quantile_ns(0.5)) / 1000.0;
    latency.p99_us = double(histogram.quantile_ns(0.99)) / 1000.0;
    latency.max_us = double(histogram.max_ns()) / 1000.0;
    latency.distribution = histogram.distribution();
    return latency;
}

void TimedLatency::record(uint64_t sent_ns, uint64_t delivered_ns, bool from_stamp) {
    // The unsigned difference would wrap to a huge latency, so such a pair is dropped and counted
    // nowhere.
    if (delivered_ns < sent_ns) return;
    histogram_.record(delivered_ns - sent_ns);
    if (!from_stamp) ++timed_by_host_;
}

Latency latency_of(const TimedLatency& timed) {
    Latency latency = latency_of(timed.histogram());
    // One sample timed by the host is enough to give the whole summary the coarser resolution.
    if (timed.timed_by_host() > 0) latency.resolution_us = double(rest_limits().longest_ns) / 1000.0;
    return latency;
}

}  // namespace traffic_check
