// The sender thread: while sending is on, one numbered frame on each channel
// per pass, with a 10 ms sleep after every pass.
#ifndef TRAFFIC_SENDER_THREAD_H
#define TRAFFIC_SENDER_THREAD_H

#include <cstdint>

#include "device/device_library.h"

namespace traffic {

struct SenderChannel {
    FrameRecord frame;     // id 0, standard data frame, 8 bytes, counter little-endian in data[0..3]
    uint32_t counter = 0;  // number of the last frame handed to the library
    int32_t result = 0;    // nonzero when the last frame went out
};

// Gives the channel's record its fixed contents and the counter 0.
void prepare_sender_channel(SenderChannel& channel);

// One pass with sending on: per channel, raise the counter, transmit, and
// count the frame if the library took it.
void send_pass(SenderChannel channels[2]);

// The thread's routine. Ends after the first sleep that follows device_closed.
void sender_thread();

// True once sender_thread() has returned.
bool sender_thread_ended();

}  // namespace traffic

#endif
