// The main thread's receive loop: it polls both channels back to back without
// pausing and counts the frames that arrive.
#ifndef TRAFFIC_RECEIVE_LOOP_H
#define TRAFFIC_RECEIVE_LOOP_H

#include <cstdint>

#include "device/device_library.h"

namespace traffic {

struct ReceiveChannel {
    FrameRecord buffer;    // the frame is fetched here and never looked at
    uint32_t waiting = 0;  // frames waiting, as the library last reported
    int32_t result = 0;    // nonzero when the last receive delivered a frame
};

// One pass: per channel, if frames wait, fetch one and count it.
void receive_pass(ReceiveChannel channels[2]);

// Repeats receive passes until device_closed is set.
void run_receive_loop(ReceiveChannel channels[2]);

}  // namespace traffic

#endif
