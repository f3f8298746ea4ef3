// When a received frame arrived, on the monotonic clock. The kernel stamps a
// frame (SO_TIMESTAMP) on the wall clock, which can be set or slewed while a
// channel runs; the device's time stamps count from the channel's zero on
// the monotonic clock, as the virtual device's do. A wall-clock stamp is
// carried over by its age: how long before a reading of both clocks it was.
#ifndef SOCKETCAN_DEVICE_RECEIVE_TIME_H
#define SOCKETCAN_DEVICE_RECEIVE_TIME_H

#include <cstdint>

namespace socketcan_device {

// Both clocks read at one moment, in nanoseconds.
struct ClockPair {
    uint64_t wall_ns;
    uint64_t monotonic_ns;
};
ClockPair read_clocks();

// The monotonic time of a frame the kernel stamped wall_stamp_ns, given both
// clocks read after it arrived. A stamp after that reading (the wall clock
// was set back in between) is taken as the reading itself; one older than
// the monotonic clock's origin, as its origin.
uint64_t monotonic_time_of(uint64_t wall_stamp_ns, ClockPair now);

}  // namespace socketcan_device

#endif
