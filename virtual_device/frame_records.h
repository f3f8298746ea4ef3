// The records the library gives the program, from the bus model's own
// types: what each byte of a received FrameRecord and an ErrorInfo means for
// the virtual device. (A record to send becomes a frame by
// can/frame_record.h.)
#ifndef VIRTUAL_DEVICE_FRAME_RECORDS_H
#define VIRTUAL_DEVICE_FRAME_RECORDS_H

#include <cstdint>

#include "device/device_library.h"
#include "virtual_device/bus_model.h"

namespace virtual_device {

// The record for a received frame: bytes 4 to 7 the frame's end on the bus
// in microseconds since the channel started (32 bits: it wraps), bytes 20 to
// 23 zero. When the program takes the frame plays no part.
FrameRecord record_from_frame(const ReceivedFrame& received, uint64_t channel_start_ns);

// A channel's error picture as the record holds it: counters saturated at
// 255, overrun and bus-off counts at 65535.
ErrorInfo error_info_of(const ErrorCounters& counters, LastError last_error, uint32_t overruns, uint32_t bus_off_count);

}  // namespace virtual_device

#endif
