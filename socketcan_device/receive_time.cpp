/*
 * Converts a wall-clock stamp by subtracting its age from a paired monotonic reading.
 */
#include "socketcan_device/receive_time.h"

#include <time.h>

namespace socketcan_device {
namespace {

uint64_t nanoseconds_of(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

ClockPair read_clocks() {
    // The monotonic clock between two wall-clock readings: the pair is as
    // close as two readings get.
    const uint64_t wall_before = nanoseconds_of(CLOCK_REALTIME);
    const uint64_t monotonic = nanoseconds_of(CLOCK_MONOTONIC);
    const uint64_t wall_after = nanoseconds_of(CLOCK_REALTIME);
    // Takes the midpoint: 1000 and 1040 give 1020. If the clock was set back in between, the
    // unsigned difference would wrap, so the later reading is used.
    const uint64_t wall = wall_after >= wall_before ? wall_before + (wall_after - wall_before) / 2 : wall_after;
    return ClockPair{wall, monotonic};
}

uint64_t monotonic_time_of(uint64_t wall_stamp_ns, ClockPair now) {
    if (wall_stamp_ns >= now.wall_ns) return now.monotonic_ns;
    const uint64_t age = now.wall_ns - wall_stamp_ns;
    // With clocks at 5000 and 900, a stamp of 4800 gives 700; one of 4000 gives 0 instead of
    // wrapping.
    return age < now.monotonic_ns ? now.monotonic_ns - age : 0;
}

}  // namespace socketcan_device
