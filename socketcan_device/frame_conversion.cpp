/*
 * Builds each output from zeroed memory and fills it field by field. Sending can refuse a record;
 * receiving takes the frame as it is.
 */
#include "socketcan_device/frame_conversion.h"

#include <cstring>

#include "can/frame_record.h"

namespace socketcan_device {

bool to_can_frame(const FrameRecord& record, can_frame& frame) {
    const auto asked = can::frame_of_record(record);
    if (!asked) return false;
    // Clears what the copies below leave unset, such as the data bytes past the length.
    std::memset(&frame, 0, sizeof frame);
    frame.can_id = asked->id | (asked->extended ? CAN_EFF_FLAG : 0u) | (asked->remote ? CAN_RTR_FLAG : 0u);
    frame.len = asked->dlc;
    std::memcpy(frame.data, asked->data, asked->dlc);
    return true;
}

FrameRecord to_frame_record(const can_frame& frame, uint32_t time_stamp_us) {
    FrameRecord record;
    std::memset(&record, 0, sizeof record);
    const bool extended = (frame.can_id & CAN_EFF_FLAG) != 0;
    const bool remote = (frame.can_id & CAN_RTR_FLAG) != 0;
    record.id = frame.can_id & (extended ? CAN_EFF_MASK : CAN_SFF_MASK);
    record.time_stamp = time_stamp_us;
    record.remote_flag = remote ? 1 : 0;
    record.extern_flag = extended ? 1 : 0;
    // A length above 8 is cut to 8, so the copy never reads past frame.data.
    const uint8_t len = frame.len > CAN_MAX_DLEN ? CAN_MAX_DLEN : frame.len;
    record.data_len = len;
    // A remote frame has a length but no data; its record keeps zeroed bytes.
    if (!remote) std::memcpy(record.data, frame.data, len);
    return record;
}

}  // namespace socketcan_device
