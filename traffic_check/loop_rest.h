// How long the send and receive loop may sleep before its next job, so that
// it spins only where precision needs it: shortly before a frame is due to
// be sent, and shortly before a frame sent is due to arrive. Sleeping ends a
// margin early (a sleep can overrun), and a gap too short for that is spun.
#ifndef TRAFFIC_CHECK_LOOP_REST_H
#define TRAFFIC_CHECK_LOOP_REST_H

#include <cstdint>

namespace traffic_check {

struct LoopState {
    uint64_t now_ns = 0;
    uint64_t next_send_ns[2] = {0, 0};  // when each direction sends next
    // Each direction's newest frame: when it should arrive (handed over
    // plus its time on the bus), and whether it has.
    uint64_t expected_arrival_ns[2] = {0, 0};
    bool arrived[2] = {true, true};
};

struct RestLimits {
    uint64_t margin_ns;      // wake this much before the job
    uint64_t shortest_ns;    // spin through gaps shorter than this
    uint64_t longest_ns;     // never sleep longer (error counters, progress, Ctrl-C)
    uint64_t late_after_ns;  // a frame this late is waited for by polling no more
};

// The limits for this platform's sleeps: Linux sleeps with the smallest
// timer slack; Windows sleeps in whole milliseconds.
RestLimits rest_limits();

// Nanoseconds to sleep now; 0: go on at once.
uint64_t rest_before_next_job(const LoopState& state, const RestLimits& limits);

}  // namespace traffic_check

#endif
