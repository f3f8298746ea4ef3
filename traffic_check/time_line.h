// A rate's time line: what happened second by second (frames sent and
// received, lost, duplicated, out of order, failing the check, bits sent,
// the error counters), in fixed memory however long the rate runs.
//
// It keeps kBuckets buckets of one width, at first one second. When a
// sample falls past the last bucket, neighbours are merged pairwise and the
// width doubles, so a run of any length is drawn in at most kBuckets
// buckets of equal width (a 2 s rate in 1 s buckets, an hour's soak in
// 32 s ones). The loop hands it a sample of its running totals at every
// pass; a bucket keeps the totals at its end, and what it shows is the
// difference to the bucket before. So a frame counted missing in one
// second that arrives in a later one shows as lost in the first and as
// a negative loss (and one out of order) in the second, and the buckets
// always add up to the rate's totals.
#ifndef TRAFFIC_CHECK_TIME_LINE_H
#define TRAFFIC_CHECK_TIME_LINE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/device_library.h"

namespace traffic_check {

// A direction's (or a link-test role's) running totals since the rate began.
struct TrafficTotals {
    int64_t sent = 0;
    int64_t received = 0;
    int64_t lost = 0;
    int64_t duplicated = 0;
    int64_t reordered = 0;
    int64_t corrupted = 0;
    int64_t bits = 0;  // the frames sent, on the bus
};

// A channel's error counters as last read; read false: not read yet, or the read failed.
struct ErrorReading {
    int tec = 0;
    int rec = 0;
    uint8_t state = 0;  // pelax::ErrorState
    bool read = false;
};
ErrorReading reading_of(const ErrorInfo& info, bool read);

// Up to two lanes (the two directions, or a link test's channels) and two
// channels' error counters.
inline constexpr size_t kTimeLineLanes = 2;

struct TimeLineSample {
    uint64_t at_ns = 0;  // since the rate began
    std::array<TrafficTotals, kTimeLineLanes> traffic{};
    std::array<ErrorReading, kTimeLineLanes> errors{};
};

// What one bucket shows: from_ns to to_ns since the rate began (the last
// bucket ends at the last sample), what each lane did in it, and each
// channel's highest counters and worst state read in it (read false: none
// was read in it, and none before).
struct TimeBucket {
    uint64_t from_ns = 0;
    uint64_t to_ns = 0;
    std::array<TrafficTotals, kTimeLineLanes> traffic{};
    std::array<ErrorReading, kTimeLineLanes> errors{};
};

class TimeLine {
public:
    static constexpr size_t kBuckets = 120;
    static constexpr uint64_t kFirstWidthNs = 1'000'000'000;

    // Samples come in order of time; one earlier than the last counts at the last one's time.
    void record(const TimeLineSample& sample);
    uint64_t width_ns() const { return width_ns_; }
    std::vector<TimeBucket> buckets() const;

private:
    struct Slot {
        std::array<TrafficTotals, kTimeLineLanes> totals{};  // at the slot's end
        std::array<ErrorReading, kTimeLineLanes> highest{};
    };
    void merge_pairs();

    std::array<Slot, kBuckets> slots_{};
    size_t used_ = 0;
    uint64_t width_ns_ = kFirstWidthNs;
    uint64_t last_at_ns_ = 0;
    std::array<ErrorReading, kTimeLineLanes> latest_{};  // the last reading of each channel
};

}  // namespace traffic_check

#endif
