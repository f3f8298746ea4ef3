// One bit rate of the check, on the device library: both channels started at
// the rate, checked frames sent both ways at once, paced to the load, every
// received frame judged, the error counters watched, a bounded drain, and
// both channels closed again.
#ifndef TRAFFIC_CHECK_TWO_CHANNEL_CHECK_H
#define TRAFFIC_CHECK_TWO_CHANNEL_CHECK_H

#include <atomic>
#include <cstdint>

#include "traffic_check/channel_session.h"
#include "traffic_check/latency_histogram.h"
#include "traffic_check/options.h"
#include "traffic_check/time_line.h"
#include "traffic_check/verdict.h"

namespace traffic_check {

struct TwoChannelRate {
    RateResult result;
    Latency latency[2];  // per direction, from the transmit call to the bus's delivery
    bool interrupted = false;
    uint64_t checked_ns = 0;  // how long frames were sent
    uint64_t drain_ns = 0;    // how long the drain waited for the last frames
    std::vector<TimeBucket> time_line;  // lanes: the directions; channels: can0, can1
};

// REQUIRES: the library initialised and `device` open. `stop` ends the rate
// early (Ctrl-C); its channels are closed all the same. The drain ends when
// every frame sent each way has arrived, or after options.drain_seconds.
// `tag` marks the rate's frames (see checked_frames.h): each rate of a run,
// and each run, has its own, so late frames of another count as late.
TwoChannelRate run_rate(int32_t device, uint32_t kbit, uint8_t tag, const Options& options,
    const std::atomic<bool>& stop, const Progress& progress = {});

}  // namespace traffic_check

#endif
