// FrameRecord <-> the kernel's struct can_frame.
#ifndef SOCKETCAN_DEVICE_FRAME_CONVERSION_H
#define SOCKETCAN_DEVICE_FRAME_CONVERSION_H

#include <linux/can.h>

#include <cstdint>

#include "device/device_library.h"

namespace socketcan_device {

// The frame to send; false when the record is not a valid classical CAN
// frame (send type other than 0, flags other than 0/1, length above 8, an
// identifier too wide for its format).
bool to_can_frame(const FrameRecord& record, can_frame& frame);

// The received data frame as a record; time_stamp_us is the receive time in
// microseconds since the channel started (device/record_fields.h).
FrameRecord to_frame_record(const can_frame& frame, uint32_t time_stamp_us);

}  // namespace socketcan_device

#endif
