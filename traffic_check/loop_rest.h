// How long the check's loop sleeps between its passes. It never spins: it
// sleeps until the next frame is due, but at least a least rest (each pass
// sends every frame due meanwhile, so a frame due sooner waits at most that
// long), and at most a longest one, so that it takes what arrived, reads
// the error counters and sees Ctrl-C at a bounded period.
#ifndef TRAFFIC_CHECK_LOOP_REST_H
#define TRAFFIC_CHECK_LOOP_REST_H

#include <cstdint>

namespace traffic_check {

inline constexpr uint64_t kNothingDue = UINT64_MAX;

struct RestLimits {
    uint64_t least_ns;    // never a shorter sleep
    uint64_t longest_ns;  // never a longer one
};

// The limits for this platform's sleeps: Linux sleeps with the smallest
// timer slack; Windows sleeps in whole milliseconds.
RestLimits rest_limits();

// Nanoseconds to sleep at now_ns when the next frame is due at next_due_ns
// (kNothingDue: none is); never 0.
uint64_t rest_before(uint64_t now_ns, uint64_t next_due_ns, const RestLimits& limits);

}  // namespace traffic_check

#endif
