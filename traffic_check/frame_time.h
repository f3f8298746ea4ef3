// When the bus delivered a received frame, on the host's steady clock.
//
// A receive record's time_stamp counts microseconds since its channel was
// started (32 bits: it wraps after about 71 minutes). The start call's
// return is taken as that zero: the channel started during the call, so a
// time read this way is late by the call's length at most, never early. A
// device that gives no usable stamp (always 0, or on a clock of its own that
// does not keep with the host's) is timed by when the loop took the frame
// instead, to within the loop's rest.
#ifndef TRAFFIC_CHECK_FRAME_TIME_H
#define TRAFFIC_CHECK_FRAME_TIME_H

#include <cstdint>

namespace traffic_check {

struct FrameTime {
    uint64_t ns = 0;
    bool from_stamp = false;  // false: when the loop took it
};

// How far a stamp may read outside the time it must lie in before it is not
// believed: the frame's hand-over (when known) and its taking.
inline constexpr uint64_t kStampToleranceNs = 1'000'000;

// The frame stamped stamp_us, its channel started at started_ns, taken by
// the loop at taken_ns; not_before_ns: when it was handed over, if known (0:
// the channel's start).
FrameTime frame_time(uint32_t stamp_us, uint64_t started_ns, uint64_t taken_ns, uint64_t not_before_ns = 0);

}  // namespace traffic_check

#endif
