/*
 * Folds samples of running totals into a fixed row of slots, and works out what happened in each
 * only when buckets() is called. record() merges neighbours until the sample's time has a slot,
 * opens the slots up to it, then writes the sample there. Totals are cumulative, so the later one
 * stands for a merged pair, while error counters must be compared.
 */
#include "traffic_check/time_line.h"

#include <algorithm>

namespace traffic_check {

namespace {

// An unread side is passed over, so its zeros never pose as a reading. Fields are compared one by
// one: tec 10, rec 3 with tec 4, rec 8 gives 10 and 8.
ErrorReading highest_of(const ErrorReading& a, const ErrorReading& b) {
    if (!a.read) return b;
    if (!b.read) return a;
    return {std::max(a.tec, b.tec), std::max(a.rec, b.rec), std::max(a.state, b.state), true};
}

TrafficTotals difference(const TrafficTotals& later, const TrafficTotals& earlier) {
    return {later.sent - earlier.sent, later.received - earlier.received, later.lost - earlier.lost,
        later.duplicated - earlier.duplicated, later.reordered - earlier.reordered, later.corrupted - earlier.corrupted,
        later.bits - earlier.bits};
}

}  // namespace

ErrorReading reading_of(const ErrorInfo& info, bool read) {
    if (!read) return {};
    return {info.send_error, info.receive_error, info.error_state, true};
}

// Works in place: slot i is written after 2i and 2i + 1 are read, and later pairs lie further on.
// With 5 used slots the fifth moves alone and 3 remain.
void TimeLine::merge_pairs() {
    for (size_t i = 0; i < (used_ + 1) / 2; ++i) {
        const Slot& first = slots_[2 * i];
        const bool has_second = 2 * i + 1 < used_;
        Slot merged = has_second ? slots_[2 * i + 1] : first;
        if (has_second) {
            for (size_t c = 0; c < kTimeLineLanes; ++c)
                merged.highest[c] = highest_of(first.highest[c], slots_[2 * i + 1].highest[c]);
        }
        slots_[i] = merged;
    }
    used_ = (used_ + 1) / 2;
    width_ns_ *= 2;
}

void TimeLine::record(const TimeLineSample& sample) {
    // At the first width, a sample at 300 s merges twice: index 300, then 150, then 75 at 4 s.
    const uint64_t at = std::max(sample.at_ns, last_at_ns_);
    while (at / width_ns_ >= kBuckets) merge_pairs();
    const size_t index = static_cast<size_t>(at / width_ns_);
    // A new bucket carries the totals on, and starts from the counters as
    // last read: they stood there when it began. A bucket no sample fell in
    // keeps them.
    while (used_ <= index) {
        Slot next;
        if (used_ > 0) next.totals = slots_[used_ - 1].totals;
        next.highest = latest_;
        slots_[used_++] = next;
    }
    Slot& slot = slots_[index];
    slot.totals = sample.traffic;
    for (size_t c = 0; c < kTimeLineLanes; ++c) {
        if (!sample.errors[c].read) continue;
        // Replaced, not maximised, so the next bucket starts from the current level, not an old
        // peak.
        latest_[c] = sample.errors[c];
        slot.highest[c] = highest_of(slot.highest[c], sample.errors[c]);
    }
    last_at_ns_ = at;
}

std::vector<TimeBucket> TimeLine::buckets() const {
    std::vector<TimeBucket> shown;
    TrafficTotals zero;
    for (size_t i = 0; i < used_; ++i) {
        TimeBucket bucket;
        bucket.from_ns = i * width_ns_;
        bucket.to_ns = i + 1 == used_ ? std::max(last_at_ns_, bucket.from_ns) : (i + 1) * width_ns_;
        for (size_t lane = 0; lane < kTimeLineLanes; ++lane) {
            bucket.traffic[lane] = difference(slots_[i].totals[lane], i == 0 ? zero : slots_[i - 1].totals[lane]);
        }
        bucket.errors = slots_[i].highest;
        shown.push_back(bucket);
    }
    return shown;
}

}  // namespace traffic_check
